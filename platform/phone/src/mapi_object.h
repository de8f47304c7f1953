// The reference count and QueryInterface shared by the SMS store's messaging objects, and the
// factories of those objects.
#pragma once

#include <atomic>
#include <initializer_list>

#include "zep/mapi.h"
#include "zep/phone.h"

namespace zep::phone {

template <typename Interface>
class CMapiObject : public Interface {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    CMapiObject() = default;
    virtual ~CMapiObject() = default;

    // S_OK and an added reference when iid is IID_IUnknown or one of ids.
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

// The objects of the device's SMS store, each with one reference for the caller.
HRESULT CreateStoresTable(IMAPITable** table);
HRESULT CreateSmsStore(IMsgStore** store);
HRESULT CreateSmsFolder(SmsFolder folder, bool modify, IMAPIFolder** object);
// MAPI_E_NOT_FOUND when the message is gone.
HRESULT CreateSmsMessage(DWORD id, IMessage** message);

// The store's display name.
inline constexpr char16_t kSmsStoreName[] = u"SMS";

}  // namespace zep::phone
