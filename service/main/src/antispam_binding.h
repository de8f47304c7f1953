// The anti-spam library bound by name: its configuration object made by CreateAntispamObject and
// the service functions that call the object or a list handle. Every entry answers E_NOTIMPL
// while the library is not bound. Calls are made under the binding lock, so the library is never
// freed while a thread is inside it.
#pragma once

#include <atomic>

#include "library_bindings.h"
#include "zep/antispam/antispam.h"

namespace zep::service {

struct AntispamFunctionTable {
    std::atomic<HRESULT (*)(DWORD flags)> setFlags;
    std::atomic<HRESULT (*)(int list, BOOL dropExpired, IAntispamList** out)> openList;
    std::atomic<HRESULT (*)(IAntispamList* list)> closeList;
    std::atomic<HRESULT (*)(IAntispamList* list, const AntispamEntry* entry)> add;
    std::atomic<HRESULT (*)(IAntispamList* list, const AntispamEntry* entry)> remove;
    std::atomic<HRESULT (*)(IAntispamList* list)> clear;
    std::atomic<HRESULT (*)(IAntispamList* list, const AntispamEntry* oldEntry, const AntispamEntry* newEntry)>
        replace;
    std::atomic<HRESULT (*)(IAntispamList* list, AntispamEntry* out)> getFirst;
    std::atomic<HRESULT (*)(IAntispamList* list, AntispamEntry* out)> getNext;
    std::atomic<HRESULT (*)(IAntispamList* list)> save;
    std::atomic<HRESULT (*)(const WCHAR* folder)> init;  // antispamInit: the object's folder
};

AntispamFunctionTable& Antispam();
CBoundLibrary& AntispamLibrary();

BOOL LoadAntispamLibrary(const WCHAR* folder);
BOOL FreeAntispamLibrary();

// The configuration object with one more reference (Release it), NULL while none is bound.
// Take the binding lock around the use.
IAntispam* AntispamObjectRef();

}  // namespace zep::service
