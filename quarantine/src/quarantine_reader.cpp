/*
 * Reads a quarantine file's trailer and turns it into a QuarantineInfo. Open has to succeed before
 * the reader's other members mean anything; it loads the end of the file and leaves the parsing to
 * ParseTrailer. The listing test and the information call both go through ReadQuarantineInfo,
 * whose local reader closes the file on return.
 */
#include "quarantine_reader.h"

#include <algorithm>
#include <string_view>

#include "file_steps.h"
#include "zep/fileapi.h"
#include "zep/text.h"

namespace zep::quarantine {

namespace {

// 0x80070490: HRESULT_FROM_WIN32(ERROR_NOT_FOUND), "element not found".
constexpr HRESULT QUARANTINE_E_NOT_FOUND = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

}  // namespace

HRESULT CQuarantineFileReader::Open(const WCHAR* quarantineFile) {
    file_.reset(CreateFileW(quarantineFile, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return QUARANTINE_E_NOT_FOUND;
    if (!SizeOf(file_.get(), &size_)) return ResultFromLastError();
    if (size_ == 0) return E_FAIL;
    if (!GetFileTime(file_.get(), nullptr, nullptr, &lastWriteTime_)) return RawLastError();

    // The whole trailer lies within the last TRAILER_MAX_BYTES of the file.
    BYTE tail[TRAILER_MAX_BYTES];
    // A 5000-byte file is read from offset 3971 for 1029 bytes; a 100-byte file is read whole from
    // offset 0.
    const auto tailLength = static_cast<DWORD>(std::min<std::uint64_t>(size_, sizeof(tail)));
    if (!SeekTo(file_.get(), size_ - tailLength)) return ResultFromLastError();
    if (!ReadExact(file_.get(), tail, tailLength)) return ResultFromLastError();
    return ParseTrailer(tail, tailLength, size_, &trailer_);
}

// quarantineFile must not point into out, which is cleared before the path is copied. The reported
// size is the one recorded in the trailer, not one measured from the content.
void CQuarantineFileReader::Describe(const WCHAR* quarantineFile, QuarantineInfo* out) const {
    *out = QuarantineInfo{};
    zep::WideCopy(out->sourcePath, QUARANTINE_PATH_CHARS, trailer_.sourcePath);
    zep::WideCopy(out->quarantineFile, QUARANTINE_PATH_CHARS, quarantineFile);
    zep::WideCopy(out->info, QUARANTINE_INFO_CHARS, trailer_.info);
    out->fileSize = trailer_.contentSize;
    out->lastWriteTime = lastWriteTime_;
}

HRESULT ReadQuarantineInfo(const WCHAR* quarantineFile, QuarantineInfo* out) {
    CQuarantineFileReader reader;
    const HRESULT result = reader.Open(quarantineFile);
    if (result != S_OK) return result;
    if (out != nullptr) reader.Describe(quarantineFile, out);
    return S_OK;
}

bool IsQuarantineFile(const WCHAR* path, QuarantineInfo* out) {
    // The match is case-sensitive and covers the whole path, folder included.
    if (std::u16string_view(path).find(u"temp.dum") != std::u16string_view::npos) return false;
    return ReadQuarantineInfo(path, out) == S_OK;
}

}  // namespace zep::quarantine
