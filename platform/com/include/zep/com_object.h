// The reference count and QueryInterface of a COM object of the layer (or of a module of it):
// one reference for its maker, deleted at the last Release.
#pragma once

#include <atomic>
#include <initializer_list>

#include "zep/objbase.h"

namespace zep {

template <typename Interface>
class CComObject : public Interface {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    CComObject() = default;
    virtual ~CComObject() = default;

    // S_OK and an added reference when iid is IID_IUnknown or one of ids; else E_NOINTERFACE
    // and a NULL *object.
    HRESULT Query(REFIID iid, void** object, std::initializer_list<const IID*> ids) {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        bool known = iid == IID_IUnknown;
        for (const IID* id : ids) known = known || iid == *id;
        if (!known) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace zep
