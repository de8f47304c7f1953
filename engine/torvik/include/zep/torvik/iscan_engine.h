// IScanEngine: the object scanner as the SDK front sees it. The table of virtual operations
// keeps this order.
#pragma once

#include <atomic>
#include <cstdint>

#include "zep/engine/scan_object.h"
#include "zep/wintypes.h"

// Results of the object scanner's operations.
inline constexpr int SCANNER_OK = 0;
inline constexpr int SCANNER_BASES_NOT_LOADED = 13;  // LoadBases: the signature engine refused them
inline constexpr int SCANNER_OPEN_FAILED = 8;        // scan_*: the object cannot be opened
inline constexpr int SCANNER_BAD_BASES = -1;         // VerifyBases: a bad checksum

class IScanEngine {
public:
    IScanEngine() = default;
    IScanEngine(const IScanEngine&) = delete;
    IScanEngine& operator=(const IScanEngine&) = delete;
    virtual ~IScanEngine() = default;

    // Loads the bases into the signature engine and creates the container handlers' factories:
    // SCANNER_OK, SCANNER_BASES_NOT_LOADED, or ZEP_RC_NO_MEMORY. Once per object: a reload
    // creates a new scanner.
    virtual int LoadBases(const WCHAR* path) = 0;
    virtual int scan_file(CScanObject* scan) = 0;
    virtual int scan_memory(CScanObject* scan) = 0;
    virtual int scan_stream(CScanObject* scan) = 0;
    // The folder where archive members are extracted (at most 259 characters): SCANNER_OK;
    // ZEP_RC_BAD_ARGUMENT for NULL and ZEP_RC_BUFFER_TOO_SMALL for a longer path, both keeping
    // the folder set before.
    virtual int SetTempFolder(const WCHAR* folder) = 0;
    // SCANNER_OK when the bases file's checksum is good, else SCANNER_BAD_BASES.
    virtual int VerifyBases(const WCHAR* path) = 0;

    // The SDK front counts the requests that use this scanner, so that a replaced scanner is
    // destroyed only when none uses it any more. Not a virtual operation.
    int AddUse() { return useCount_.fetch_add(1) + 1; }
    int ReleaseUse() { return useCount_.fetch_sub(1) - 1; }
    int UseCount() const { return useCount_.load(); }

protected:
    std::atomic<int> useCount_{0};
};

// The library's export for the engine: a scanner with its signature engine, or NULL when
// memory runs out or the signature engine cannot be created. The caller owns it and deletes it
// through its virtual destructor.
extern "C" __attribute__((visibility("default"))) IScanEngine* torvikfn0(ReportCallback callback,
                                                                         std::intptr_t context);
