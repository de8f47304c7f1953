// CFactory: the class factory of CSmsRuleClient.
#pragma once

#include <atomic>

#include "zep/objbase.h"

// Starts with one reference that belongs to its maker and deletes itself in Release, so the
// destructor is private and instances need the heap.
class CFactory final : public IClassFactory {
public:
    CFactory();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

private:
    ~CFactory();

    std::atomic<ULONG> refs_{1};
};
