#include "quarantine_writer.h"

#include <new>

#include <algorithm>
#include <cstdint>

#include "file_steps.h"
#include "quarantine_name.h"
#include "quarantine_trailer.h"
#include "zep/engine/scrambler.h"
#include "zep/fileapi.h"
#include "zep/handle.h"
#include "zep/text.h"
#include "zep/timeapi.h"

namespace zep::quarantine {

namespace {

bool NameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// Creates the first free name from counter 0 upward. The create is exclusive, so a name is
// taken by exactly one caller even when two add files of one base name at the same moment.
HRESULT ReserveName(const std::u16string& folder, const WCHAR* sourcePath, zep::UniqueHandle* file,
                    std::u16string* name) {
    SYSTEMTIME today;
    GetLocalTime(&today);
    const std::u16string baseName = QuarantineBaseName(sourcePath);
    for (int counter = 0; counter >= 0; ++counter) {
        *name = QuarantineFileName(folder, today, baseName, counter);
        if (name->size() >= MAX_PATH) return E_INVALIDARG;
        file->reset(CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (*file) return S_OK;
        if (!NameTaken(GetLastError())) return E_ACCESSDENIED;
    }
    return E_ACCESSDENIED;
}

// Copies size bytes from source to target, scrambled in pieces as one stream.
HRESULT CopyScrambled(HANDLE source, HANDLE target, std::uint64_t size) {
    std::uint8_t state = 0;
    BYTE piece[QUARANTINE_PIECE_BYTES];
    for (std::uint64_t done = 0; done < size;) {
        const auto length =
            static_cast<DWORD>(std::min<std::uint64_t>(size - done, sizeof(piece)));
        if (!ReadExact(source, piece, length)) return RawLastError();
        ScrambleBytes(piece, length, SCRAMBLE_TO_PLAIN, state);
        if (!WriteAll(target, piece, length)) return ResultFromLastError();
        done += length;
    }
    return S_OK;
}

}  // namespace

HRESULT WriteQuarantineFile(const std::u16string& folder, const WCHAR* sourcePath,
                            const WCHAR* info, std::u16string* created) {
    if (sourcePath == nullptr) return E_INVALIDARG;
    if (info == nullptr) info = u"";
    const std::size_t pathChars = zep::WideLength(sourcePath);
    // A longer path would not survive the trailer, and it is where a restore writes back to.
    if (pathChars > TRAILER_MAX_TEXT_CHARS) return E_INVALIDARG;
    const auto infoChars =
        static_cast<DWORD>(std::min<std::size_t>(zep::WideLength(info), TRAILER_MAX_TEXT_CHARS));

    // The source first, so that a source that cannot be read leaves nothing behind.
    zep::UniqueHandle source(CreateFileW(sourcePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!source) return RawLastError();
    std::uint64_t size = 0;
    if (!SizeOf(source.get(), &size)) return RawLastError();
    // S is recorded in 32 bits.
    if (size > 0xFFFFFFFFu) return E_INVALIDARG;

    zep::UniqueHandle file;
    std::u16string name;
    HRESULT result = ReserveName(folder, sourcePath, &file, &name);
    if (result != S_OK) return result;

    try {
        result = CopyScrambled(source.get(), file.get(), size);
        if (result == S_OK) {
            const std::vector<BYTE> trailer =
                BuildTrailer(info, infoChars, sourcePath, static_cast<DWORD>(pathChars),
                             static_cast<DWORD>(size));
            if (!WriteAll(file.get(), trailer.data(), static_cast<DWORD>(trailer.size())))
                result = ResultFromLastError();
        }
    } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
    }
    // A half-made file would be lost data once the caller deletes the source: remove it.
    if (result == S_OK && !CloseHandle(file.release())) result = ResultFromLastError();
    if (result != S_OK) {
        file.reset();
        DeleteFileW(name.c_str());
        return result;
    }
    if (created != nullptr) *created = name;
    return S_OK;
}

}  // namespace zep::quarantine
