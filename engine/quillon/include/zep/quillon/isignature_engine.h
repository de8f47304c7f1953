// ISignatureEngine: the signature library's engine as the object scanner sees it. It holds the
// loaded bases and scans one object at a time, reporting through the ReportCallback given to
// quillonfn0. The table of virtual operations keeps this order; the object scanner of another
// module calls through it.
#pragma once

#include <cstdint>

#include "zep/engine/bases_file.h"
#include "zep/engine/io_object.h"
#include "zep/engine/scan_object.h"
#include "zep/wintypes.h"

// Results of ReadBases, MatchBlock and ScanObject.
inline constexpr int SIGNATURE_OK = 1;
inline constexpr int SIGNATURE_NO_BASES = 3;       // nothing loaded, or the load failed
inline constexpr int SIGNATURE_NAME_TOO_LONG = 9;  // the object's name does not fit 256 characters

// MatchBlock's type that admits every record whose minimum offset lies before the block's end,
// whatever its maximum offset (the engine's own scans never pass it).
inline constexpr int MATCH_TYPE_ANY_MAX_OFFSET = 254;

// Geometry of the block scan.
inline constexpr int SCAN_BLOCK_SIZE = 1024;
inline constexpr int SCAN_BLOCK_OVERLAP = 64;      // consecutive full blocks share 64 bytes
inline constexpr int SCAN_MIN_BLOCK = 10;          // a shorter last block is not matched
inline constexpr int SCAN_MIN_OBJECT = 64;         // a smaller object is clean unmatched
inline constexpr int MATCH_MIN_TAIL = 24;          // a start is tried while 24 bytes remain
inline constexpr int FILE_TYPE_PROBE = 8;          // file types look at the first 8 bytes
inline constexpr int FILE_TYPE_SELECTORS = 16;     // only the first 16 records select a type

// The buffer through which a detection name is handed out: UTF-16, terminated.
inline constexpr int DETECTION_NAME_CHARS = 64;
struct DetectionName {
    WCHAR text[DETECTION_NAME_CHARS + 1];
    int length;  // in characters
};

class ISignatureEngine {
public:
    ISignatureEngine() = default;
    ISignatureEngine(const ISignatureEngine&) = delete;
    ISignatureEngine& operator=(const ISignatureEngine&) = delete;
    virtual ~ISignatureEngine() = default;

    // Loads the bases file once per engine: SIGNATURE_OK, or SIGNATURE_NO_BASES on failure.
    virtual int ReadBases(const WCHAR* path) = 0;
    // Matches one block of the object read at offset position against a group of this engine:
    // SIGNATURE_NO_BASES when no group exists (or the group is not this engine's), else
    // SIGNATURE_OK; a hit sets *status to 1 and, when name is given, fills it.
    virtual int MatchBlock(int type, const std::uint8_t* block, int length, int position,
                           int* status, DetectionName* name, const SignatureGroup* records) = 0;
    // 1 << (position of the first file-type record that matches the first 8 bytes), kept to
    // 16 bits; 0 when none matches.
    virtual int DetectFileType(IoObject* object) = 0;
    // The first group whose one-byte id equals id, or NULL.
    virtual const SignatureGroup* FindGroup(int id) = 0;
    // Scans one object into scan: SIGNATURE_OK, SIGNATURE_NO_BASES, SIGNATURE_NAME_TOO_LONG,
    // or the object's read error (negative).
    virtual int ScanObject(IoObject* object, CScanObject* scan, DetectionName* name) = 0;
    // 1 when the bases file at path has a good checksum, 0 when it cannot be opened or has not.
    virtual int VerifyBasesFile(const WCHAR* path) = 0;
};

// The library's one export: an engine without bases, or NULL when memory runs out. The caller
// owns it and deletes it through its virtual destructor.
extern "C" __attribute__((visibility("default"))) ISignatureEngine* quillonfn0(
    ReportCallback callback, std::intptr_t context);
