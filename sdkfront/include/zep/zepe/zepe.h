// The SDK front's exports as its clients bind them by name from "zepe.dll". Results are HRESULTs
// except where a plain ZEP code is named (Initialize's start-up code, Uninitialize, the queue
// and slowdown settings). A NULL `result` means the caller does not wait for the scan result.
#pragma once

#include <cstdint>

#include "zep/engine/scan_object.h"
#include "zep/engine/zep_codes.h"
#include "zep/objbase.h"
#include "zep/wintypes.h"

struct IQuarantine;

inline constexpr int ZEPE_INTERFACE_VERSION = 5;
inline constexpr int ZEPE_SDK_VERSION = 0x00010010;
inline constexpr int ZEPE_MAX_MONITOR_ID = 11;
inline constexpr DWORD ZEPE_DEFAULT_QUEUE_LIMIT = 100;
inline constexpr DWORD ZEPE_MAX_SLOWDOWN = 7;

using ZepeLogCallback = void (*)(const char* line);

namespace zepe {
using InitializeProc = HRESULT (*)(const WCHAR* tempFolder, const WCHAR* basesPath, ReportCallback callback,
                                   int context);                                        // zepef02
using UninitializeProc = HRESULT (*)();                                                 // zepef03
using AddDefaultMonitorProc = HRESULT (*)(int id, const WCHAR* path);                   // zepef05
using RemoveMonitorProc = HRESULT (*)(int id);                                          // zepef06
using ScanFileOnDemandProc = HRESULT (*)(const WCHAR* path, int priority, std::uint32_t flags, int action,
                                         std::uint32_t timeoutMs, int id, int* result);  // zepef08
using ScanMemoryRegionProc = HRESULT (*)(const void* address, std::uint32_t size, int priority,
                                         std::uint32_t flags, int action, std::uint32_t timeoutMs, int id,
                                         int* result);  // zepef09
using ScanStreamProc = HRESULT (*)(IStream* stream, int priority, std::uint32_t flags, int action,
                                   std::uint32_t timeoutMs, int id, int* result);  // zepef10
using NotImplementedProc = HRESULT (*)();                                         // zepef12, zepef14
using GetVersionProc = HRESULT (*)(int* out);                  // zepef13, zepef27, zepef35, zepef40
using GetBasesInfoProc = HRESULT (*)(BasesInfo* out);          // zepef15
using ReloadBasesProc = HRESULT (*)();                         // zepef16
using GetPathProc = HRESULT (*)(std::uint32_t capacity, WCHAR* buffer, std::uint32_t* length);  // zepef18, 22
using SetPathProc = HRESULT (*)(const WCHAR* path);            // zepef20, zepef24
using TwoIgnoredProc = HRESULT (*)(int, int);                  // zepef25, zepef30, zepef31
using SetNumberProc = HRESULT (*)(std::uint32_t value);        // zepef26, zepef34
using NoArgumentsProc = HRESULT (*)();                         // zepef28, zepef36
using CancelScanProc = HRESULT (*)(int id);                    // zepef29
using AddMonitorProc = HRESULT (*)(int id, const WCHAR* path, std::uint32_t flags, int action,
                                   std::uint32_t timeoutMs);   // zepef33
using ScanSystemMemoryProc = HRESULT (*)(int priority, std::uint32_t flags, int action, std::uint32_t timeoutMs,
                                         int id, int* result);  // zepef37
using SetQuarantineProc = HRESULT (*)(IQuarantine* quarantine);  // zepef38
using SetLogCallbackProc = HRESULT (*)(ZepeLogCallback callback, std::uint32_t level);  // zepef39
}  // namespace zepe
