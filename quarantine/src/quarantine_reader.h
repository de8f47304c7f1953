// Opens a .ztq file exclusively and reads its trailer from the end.
#pragma once

#include <cstdint>

#include "quarantine_trailer.h"
#include "zep/handle.h"
#include "zep/quarantine/quarantine.h"

namespace zep::quarantine {

class CQuarantineFileReader {
public:
    // Opens for reading and writing, not shared. 0; 0x80070490 when it cannot be opened; E_FAIL
    // for an empty file; the last error unchanged when its time cannot be taken;
    // ERROR_FILE_CORRUPT (1392) without the tag or with lengths that do not fit the file;
    // HRESULT_FROM_WIN32 of the last error when a seek or read fails.
    HRESULT Open(const WCHAR* quarantineFile);
    // Closes the file early (before it is deleted).
    void Close() { file_.reset(); }

    // Fills every field of out from the trailer and the file.
    void Describe(const WCHAR* quarantineFile, QuarantineInfo* out) const;

    HANDLE Handle() const { return file_.get(); }
    const QuarantineTrailer& Trailer() const { return trailer_; }
    // Bytes of scrambled content before the trailer.
    std::uint64_t ContentBytes() const { return size_ - trailer_.trailerBytes; }

private:
    zep::UniqueHandle file_;
    std::uint64_t size_ = 0;
    FILETIME lastWriteTime_ = {};
    QuarantineTrailer trailer_;
};

// Information mode: 0 with out filled (when given), or the reader's failure.
HRESULT ReadQuarantineInfo(const WCHAR* quarantineFile, QuarantineInfo* out);

// False for a path containing "temp.dum"; otherwise whether its trailer reads, filling out
// (when given) when it does.
bool IsQuarantineFile(const WCHAR* path, QuarantineInfo* out = nullptr);

}  // namespace zep::quarantine
