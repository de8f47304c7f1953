// The exports of zepe.dll, bound by name. No exception leaves them: a failure inside becomes the
// operation's failure result.
#include <cstdint>
#include <cstring>
#include <new>

#include "diag_log.h"
#include "scan_queue.h"
#include "scanning_process.h"
#include "sdk_front.h"
#include "sdk_paths.h"
#include "sdk_state.h"
#include "zep/engine/bases_file.h"
#include "zep/engine/object_tokens.h"
#include "zep/fileapi.h"
#include "zep/handle.h"
#include "zep/quarantine/quarantine.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/zepe/zepe.h"

// C linkage keeps the name unmangled for lookup by name, and default visibility keeps the symbol
// exported in a build that hides the others.
#define ZEPE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace zepe;

// Runs the body of an export and turns whatever it throws, std::bad_alloc from a string included,
// into the failed value. Bodies that return several kinds of constants spell out -> HRESULT so
// that each return converts to one type.
template <class Operation>
HRESULT Guarded(Operation operation, HRESULT failed = E_FAIL) {
    try {
        return operation();
    } catch (...) {
        return failed;
    }
}

// Starts from MakeScanRequest() so that fields not set here keep its values, then lays the
// caller's settings over them. Null means that memory ran out, and each caller turns it into its
// own failure code. The on-demand monitor id matters later: ReleaseRequestObjects gives tokens
// back just for requests that carry it.
std::unique_ptr<CScanObject> NewRequest(int objectType, int priority, std::uint32_t flags, int action,
                                        std::uint32_t timeoutMs, int id) {
    std::unique_ptr<CScanObject> request(new (std::nothrow) CScanObject(MakeScanRequest()));
    if (!request) return nullptr;
    request->object_type = objectType;
    request->priority = priority;
    request->flags = flags;
    request->action = action;
    // Limits above 0x7FFFFFFF turn negative here and come back unchanged when TimeLimitPassed
    // casts the field to DWORD.
    request->timeout = static_cast<std::int32_t>(timeoutMs);
    request->id = id;
    request->monitorID = SCAN_MONITOR_ON_DEMAND;
    return request;
}

// Capacity counts characters and has to cover the terminator: a text of 12 characters needs 13,
// and *length then becomes 12. A smaller buffer is refused whole, with neither the buffer nor
// *length written.
HRESULT CopyOut(const std::u16string& text, std::uint32_t capacity, WCHAR* buffer, std::uint32_t* length) {
    if (!buffer || !length) return E_INVALIDARG;
    if (capacity < text.size() + 1) return E_INVALIDARG;
    zep::WideCopy(buffer, capacity, text);
    *length = static_cast<std::uint32_t>(text.size());
    return S_OK;
}

}  // namespace

ZEPE_EXPORT HRESULT zepef02(const WCHAR* tempFolder, const WCHAR* basesPath, ReportCallback callback, int context) {
    return Guarded([&] { return Initialize(tempFolder, basesPath, callback, context); });
}

ZEPE_EXPORT HRESULT zepef03() {
    return Guarded([] { return Uninitialize(); });
}

// The short form of zepef33, with flags 0x77, action 1 and timeout 0.
ZEPE_EXPORT HRESULT zepef05(int id, const WCHAR* path) {
    return Guarded([&] { return AddMonitor(id, path, 0x77, 1, 0); });
}

ZEPE_EXPORT HRESULT zepef06(int id) {
    return Guarded([&] { return RemoveMonitor(id); });
}

// Takes a file or a folder; Dispatch tells them apart later by the attributes. Initialisation is
// tested before the path, so a null path gives E_UNEXPECTED before it and E_INVALIDARG after it.
// The request stays owned by this function, and SubmitRequest gets a plain pointer to it.
ZEPE_EXPORT HRESULT zepef08(const WCHAR* path, int priority, std::uint32_t flags, int action, std::uint32_t timeoutMs,
                            int id, int* result) {
    return Guarded([&]() -> HRESULT {
        if (!Sdk().initialised.load()) return E_UNEXPECTED;
        if (!path) return E_INVALIDARG;
        auto request = NewRequest(SCAN_OBJECT_FILE, priority, flags, action, timeoutMs, id);
        if (!request) return E_FAIL;
        zep::WideCopy(request->name, SCAN_NAME_CHARS, path);
        return SubmitRequest(request.get(), result, E_UNEXPECTED);
    });
}

ZEPE_EXPORT HRESULT zepef09(const void* address, std::uint32_t size, int priority, std::uint32_t flags, int action,
                            std::uint32_t timeoutMs, int id, int* result) {
    return Guarded([&]() -> HRESULT {
        if (!Sdk().initialised.load()) return E_UNEXPECTED;
        // Refused before anything is allocated or registered, so there is nothing to give back on
        // this path.
        if (Sdk().busy.load()) return ZEP_ERROR_UNEXPECTED;
        auto request = NewRequest(SCAN_OBJECT_MEMORY, priority, flags, action, timeoutMs, id);
        if (!request) return E_FAIL;
        zep::WideCopy(request->name, SCAN_NAME_CHARS, u"Memory Region");
        request->size = size;
        if (address) {
            // The request carries a token in place of the pointer, and 0 means that registration
            // failed. A null address registers nothing. ReleaseRequestObjects unregisters the
            // token when the request ends.
            request->address = zep::RegisterObjectToken(zep::TokenKind::MemoryRegion, const_cast<void*>(address));
            if (request->address == 0) return E_FAIL;
        }
        // ReleaseRequestObjects compares this id with its own process and leaves the token
        // registered on a mismatch, so it has to be set before the request is submitted.
        request->processId = GetCurrentProcessId();
        return SubmitRequest(request.get(), result, ZEP_ERROR_UNEXPECTED);
    });
}

ZEPE_EXPORT HRESULT zepef10(IStream* stream, int priority, std::uint32_t flags, int action, std::uint32_t timeoutMs,
                            int id, int* result) {
    return Guarded([&]() -> HRESULT {
        if (!Sdk().initialised.load()) return E_UNEXPECTED;
        auto request = NewRequest(SCAN_OBJECT_STREAM, priority, flags, action, timeoutMs, id);
        if (!request) return ZEP_ERROR_FAILED;
        zep::WideCopy(request->name, SCAN_NAME_CHARS, u"Stream Object");
        if (stream) {
            // The request holds its own reference until it has been scanned or dropped.
            request->stream = zep::RegisterObjectToken(zep::TokenKind::Stream, stream);
            // Tested before AddRef, so a failed registration leaves the stream's reference count
            // as it was. The matching Release is in ReleaseRequestObjects.
            if (request->stream == 0) return ZEP_ERROR_FAILED;
            stream->AddRef();
        }
        request->processId = GetCurrentProcessId();
        return SubmitRequest(request.get(), result, E_UNEXPECTED);
    });
}

// A fixed answer that reads no state, so it is the same before and after initialisation.
ZEPE_EXPORT HRESULT zepef12() { return E_NOTIMPL; }

// Needs no initialisation, so a client can compare interface versions before it calls zepef02.
ZEPE_EXPORT HRESULT zepef13(int* out) {
    if (!out) return E_INVALIDARG;
    *out = ZEPE_INTERFACE_VERSION;
    return S_OK;
}

ZEPE_EXPORT HRESULT zepef14() { return E_NOTIMPL; }

ZEPE_EXPORT HRESULT zepef15(BasesInfo* out) {
    return Guarded([&]() -> HRESULT {
        if (!out) return E_INVALIDARG;
        if (!Sdk().initialised.load()) return E_UNEXPECTED;
        const std::u16string path = BasesPath();
        bool haveEngine = false;
        const int verified = Scanner().VerifyBases(path.c_str(), &haveEngine);
        // Without an engine the verdict is not looked at: the caller gets E_UNEXPECTED and not a
        // statement about the bases.
        if (!haveEngine) return E_UNEXPECTED;
        if (verified != SCANNER_OK) return ZEP_E_INVALID_BASES;
        zep::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                           nullptr));
        if (!file) return E_FAIL;
        std::uint8_t header[32];
        DWORD read = 0;
        // A file shorter than 32 bytes is read successfully with a smaller count, so the count is
        // checked as well as the result.
        if (!ReadFile(file.get(), header, sizeof header, &read, nullptr) || read != sizeof header) return E_FAIL;
        BasesHeader fields{};
        // Copied and not cast, because a byte array need not be aligned for BasesHeader.
        std::memcpy(&fields, header, sizeof fields);
        FillBasesInfo(fields, out);
        return S_OK;
    });
}

ZEPE_EXPORT HRESULT zepef16() {
    return Guarded([] { return ReloadBases(); });
}

ZEPE_EXPORT HRESULT zepef18(std::uint32_t capacity, WCHAR* buffer, std::uint32_t* length) {
    return Guarded([&]() -> HRESULT {
        if (!Sdk().initialised.load()) return E_UNEXPECTED;
        return CopyOut(BasesPath(), capacity, buffer, length);
    });
}

ZEPE_EXPORT HRESULT zepef20(const WCHAR* path) {
    return Guarded([&]() -> HRESULT {
        if (!Sdk().initialised.load()) return E_UNEXPECTED;
        return SetBasesPath(path);
    });
}

ZEPE_EXPORT HRESULT zepef22(std::uint32_t capacity, WCHAR* buffer, std::uint32_t* length) {
    return Guarded([&]() -> HRESULT {
        if (!Sdk().initialised.load()) return E_UNEXPECTED;
        std::u16string folder = TempFolder();
        // Without a backslash find_last_of returns npos, min picks the size and nothing is erased.
        // In "C:\work\zeptemp" the last backslash is at index 7, which leaves "C:\work".
        folder.erase(std::min(folder.size(), folder.find_last_of(u'\\')));  // the folder given, without "zeptemp"
        return CopyOut(folder, capacity, buffer, length);
    });
}

ZEPE_EXPORT HRESULT zepef24(const WCHAR* folder) {
    return Guarded([&]() -> HRESULT {
        if (!Sdk().initialised.load()) return E_UNEXPECTED;
        return SetTempFolder(folder);
    });
}

ZEPE_EXPORT HRESULT zepef25(int, int) { return 0; }

// Requests already queued stay when the limit drops. With 10 queued and a new limit of 4,
// QueueInsert refuses until the count has fallen to 3.
ZEPE_EXPORT HRESULT zepef26(std::uint32_t limit) {
    ScanQueue().Queue().SetLimit(limit);
    return 0;
}

ZEPE_EXPORT HRESULT zepef27(int* out) {
    if (!out) return E_INVALIDARG;
    *out = static_cast<int>(ScanQueue().Queue().Limit());
    return 0;
}

ZEPE_EXPORT HRESULT zepef28() {
    return Guarded([] { return WaitForAllScans(); });
}

// S_OK means that the cancel was passed on, not that a request with this id was found.
ZEPE_EXPORT HRESULT zepef29(int id) {
    return Guarded([&]() -> HRESULT {
        if (!Sdk().initialised.load()) return E_UNEXPECTED;
        ScanQueue().CancelScan(id);
        return S_OK;
    });
}

ZEPE_EXPORT HRESULT zepef30(int, int) { return E_UNEXPECTED; }

ZEPE_EXPORT HRESULT zepef31(int, int) { return E_UNEXPECTED; }

ZEPE_EXPORT HRESULT zepef33(int id, const WCHAR* path, std::uint32_t flags, int action, std::uint32_t timeoutMs) {
    return Guarded([&] { return AddMonitor(id, path, flags, action, timeoutMs); });
}

// A level above ZEPE_MAX_SLOWDOWN is refused and the earlier level stays in force.
ZEPE_EXPORT HRESULT zepef34(std::uint32_t level) {
    if (level > ZEPE_MAX_SLOWDOWN) return ZEP_ERROR_UNEXPECTED;
    Sdk().slowdown.store(level);
    return 0;
}

ZEPE_EXPORT HRESULT zepef35(int* out) {
    if (!out) return ZEP_ERROR_UNEXPECTED;
    *out = static_cast<int>(Sdk().slowdown.load());
    return 0;
}

ZEPE_EXPORT HRESULT zepef36() {
    return Guarded([]() -> HRESULT {
        if (!Sdk().initialised.load()) return E_UNEXPECTED;
        ScanQueue().CancelAll();
        Scanner().SetCancel();
        return S_OK;
    });
}

// There is no object to point at, so the name is a fixed label; Dispatch chooses the system memory
// scan by the object type and not by this text.
ZEPE_EXPORT HRESULT zepef37(int priority, std::uint32_t flags, int action, std::uint32_t timeoutMs, int id,
                            int* result) {
    return Guarded([&]() -> HRESULT {
        if (!Sdk().initialised.load()) return E_UNEXPECTED;
        auto request = NewRequest(SCAN_OBJECT_SYSTEM_MEMORY, priority, flags, action, timeoutMs, id);
        if (!request) return E_FAIL;
        zep::WideCopy(request->name, SCAN_NAME_CHARS, u"SystemMemory");
        return SubmitRequest(request.get(), result, E_UNEXPECTED);
    });
}

// The new object is referenced before the old one is released, so passing the same object again
// cannot drop its count to zero in between. The exchange hands each old pointer to one caller,
// which releases it once. Null removes the quarantine, and DoPostScanAction then reports
// ZEP_ERROR_MISSING_OBJECT.
ZEPE_EXPORT HRESULT zepef38(IQuarantine* quarantine) {
    if (quarantine) quarantine->AddRef();
    if (IQuarantine* previous = Sdk().quarantine.exchange(quarantine)) previous->Release();
    return 0;
}

ZEPE_EXPORT HRESULT zepef39(ZepeLogCallback callback, std::uint32_t level) {
    SetLogCallback(callback, level);
    return 0;
}

ZEPE_EXPORT HRESULT zepef40(int* out) {
    if (!out) return E_INVALIDARG;
    *out = ZEPE_SDK_VERSION;
    return S_OK;
}
