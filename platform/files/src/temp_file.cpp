// The device's temporary folder and temporary file names.
#include <unistd.h>

#include <atomic>
#include <ctime>

#include "zep/fileapi.h"
#include "zep/handle.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace {

constexpr char16_t kTempPath[] = u"\\Temp\\";

std::u16string TempName(std::u16string_view folder, LPCWSTR prefix, UINT unique) {
    std::u16string name(folder);
    if (!name.empty() && name.back() != u'\\' && name.back() != u'/') name += u'\\';
    if (prefix != nullptr) name += std::u16string_view(prefix, zep::WideLengthBounded(prefix, 3));
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string hex;
    for (UINT value = unique & 0xFFFF; value != 0; value >>= 4) hex.insert(hex.begin(), kHex[value & 0xF]);
    return name + hex + u".tmp";
}

}  // namespace

extern "C" DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    // The device always has its temporary folder; a fresh device folder gets it here. A
    // failure shows later, when the caller creates a file there.
    (void)CreateDirectoryW(u"\\Temp", nullptr);
    const DWORD length = sizeof(kTempPath) / sizeof(kTempPath[0]) - 1;
    if (buffer == nullptr || size <= length) return length + 1;
    zep::WideCopy(buffer, size, kTempPath);
    SetLastError(ERROR_SUCCESS);
    return length;
}

extern "C" UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR name) {
    if (path == nullptr || name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string_view folder(path, zep::WideLengthBounded(path, MAX_PATH));
    if (unique != 0) {
        std::u16string candidate = TempName(folder, prefix, unique);
        if (!zep::WideCopy(name, MAX_PATH, candidate)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        // The name uses the low 16 bits; the answer is the number given, never 0 for success.
        return unique;
    }
    // Start somewhere different in every process and call, then take the first free number.
    static std::atomic<UINT> counter{static_cast<UINT>(::getpid()) * 7919u +
                                     static_cast<UINT>(std::time(nullptr))};
    UINT start = counter.fetch_add(1) & 0xFFFF;
    for (UINT i = 0; i < 0xFFFF; ++i) {
        UINT number = (start + i) % 0xFFFF + 1;  // 1..0xFFFF: 0 is no number
        std::u16string candidate = TempName(folder, prefix, number);
        if (candidate.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            zep::WideCopy(name, MAX_PATH, candidate);
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return 0;  // no such folder, and the like: no number will do
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
