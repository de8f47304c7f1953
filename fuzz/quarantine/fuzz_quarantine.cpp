// Quarantine files can be planted or damaged by anyone who can write the backup folder: the
// trailer parser and the file reader behind GetInfo must hold up against any bytes, and agree.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarantine_reader.h"
#include "quarantine_trailer.h"
#include "zep/fileapi.h"
#include "zep/handle.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"

namespace {

using namespace zep::quarantine;

bool Terminated(const WCHAR* text, std::size_t capacity) {
    return zep::WideLengthBounded(text, capacity) < capacity;
}

bool WriteFileBytes(const WCHAR* path, const std::uint8_t* data, std::size_t size) {
    zep::UniqueHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && (size == 0 || (WriteFile(file.get(), data, static_cast<DWORD>(size), &written,
                                            nullptr) &&
                                  written == size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    static zep::testing::TempDevice device;

    // In memory, as the reader sees it: the last TRAILER_MAX_BYTES of the file.
    QuarantineTrailer trailer;
    const std::size_t tailLength = size < TRAILER_MAX_BYTES ? size : TRAILER_MAX_BYTES;
    const int parsed = ParseTrailer(data + (size - tailLength), tailLength, size, &trailer);
    if (parsed != 0 && parsed != 1392) __builtin_trap();
    if (parsed == 0) {
        if (trailer.trailerBytes > size ||
            trailer.trailerBytes != 2 * (trailer.infoChars + trailer.pathChars) + TRAILER_FIXED_BYTES ||
            trailer.infoChars > TRAILER_MAX_TEXT_CHARS || trailer.pathChars > TRAILER_MAX_TEXT_CHARS ||
            trailer.info[trailer.infoChars] != 0 || trailer.sourcePath[trailer.pathChars] != 0)
            __builtin_trap();
        // What was parsed is what would be written back for the same texts.
        const auto rebuilt = BuildTrailer(trailer.info, trailer.infoChars, trailer.sourcePath,
                                          trailer.pathChars, trailer.contentSize);
        if (rebuilt.size() != trailer.trailerBytes ||
            std::basic_string_view<std::uint8_t>(rebuilt.data(), rebuilt.size()) !=
                std::basic_string_view<std::uint8_t>(data + size - rebuilt.size(), rebuilt.size()))
            __builtin_trap();
    }

    // Through the file, as GetInfo reads it.
    const WCHAR* path = u"\\input.ztq";
    if (!WriteFileBytes(path, data, size)) return 0;
    QuarantineInfo info;
    const HRESULT read = ReadQuarantineInfo(path, &info);
    if (size == 0 ? read != E_FAIL : read != parsed) __builtin_trap();
    if (read == 0 && (!Terminated(info.sourcePath, QUARANTINE_PATH_CHARS) ||
                      !Terminated(info.info, QUARANTINE_INFO_CHARS) || info.fileSize != trailer.contentSize))
        __builtin_trap();
    return 0;
}
