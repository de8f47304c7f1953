// The operations behind the exports: initialisation and its undoing, the scan submissions and
// the waits, each returning what its export returns.
#pragma once

#include "zep/engine/scan_object.h"
#include "zep/wintypes.h"

namespace zepe {

HRESULT Initialize(const WCHAR* tempFolder, const WCHAR* basesPath, ReportCallback callback, int context);
HRESULT Uninitialize();
HRESULT WaitForAllScans();
HRESULT ReloadBases();
// Fills, submits and waits as the four scan operations do; busyResult is what a request gets
// while the front is busy (the memory scan answers the plain code 2).
HRESULT SubmitRequest(CScanObject* request, int* result, HRESULT busyResult);
HRESULT AddMonitor(int id, const WCHAR* path, DWORD flags, int action, DWORD timeout);
HRESULT RemoveMonitor(int id);

}  // namespace zepe
