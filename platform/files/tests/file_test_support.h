// Small helpers for the layer's file tests: host-side files and device handles.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zep/windows.h"

namespace zep::testing {

// Makes missing parent folders and replaces old content. The temporary stream closes within the
// statement, so the data is written out before returning.
inline void WriteHostFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as "", just like an empty one; use HostExists to tell them apart.
inline std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Matches the exact spelling, and lstat counts a dangling symlink as present.
inline bool HostExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Returns 0 when the entry is missing.
inline mode_t HostMode(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Turns INVALID_HANDLE_VALUE into nullptr, so a failed open gives an empty UniqueHandle.
inline UniqueHandle OpenDevice(const std::u16string& path, DWORD access, DWORD share,
                               DWORD creation) {
    HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, creation,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// Moves the handle's file pointer to the start and leaves it after the last byte read. A failed
// read ends the loop like end of file.
inline std::string ReadAll(HANDLE file) {
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        content.append(buffer, got);
    return content;
}

inline std::string Narrow(const std::u16string& wide) { return zep::WideToUtf8(wide); }

}  // namespace zep::testing
