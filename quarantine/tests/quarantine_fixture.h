// A device of its own with a quarantine object whose folder is \Backup, and small file helpers
// on device paths.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "c_quarantine.h"
#include "zep/fileapi.h"
#include "zep/handle.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"

namespace zep::quarantine::testing {

using Bytes = std::vector<BYTE>;

inline bool WriteDeviceFile(const std::u16string& path, const Bytes& bytes) {
    zep::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return bytes.empty() || (WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                       &written, nullptr) &&
                             written == bytes.size());
}

inline std::optional<Bytes> ReadDeviceFile(const std::u16string& path) {
    zep::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    Bytes bytes;
    BYTE piece[4096];
    DWORD read = 0;
    while (ReadFile(file.get(), piece, sizeof(piece), &read, nullptr) && read > 0)
        bytes.insert(bytes.end(), piece, piece + read);
    return bytes;
}

inline bool DeviceFileExists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Names of the files (not folders) in a device folder, given without a trailing '\'.
inline std::vector<std::u16string> FilesIn(const std::u16string& folder) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + u"\\*.*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(data.cFileName);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return names;
}

// Bytes that differ from offset to offset, so a scramble or an offset slip shows.
inline Bytes Pattern(std::size_t size, BYTE seed = 7) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(seed + i * 31 + (i >> 8));
    return bytes;
}

inline std::string Narrow(const std::u16string& text) { return zep::WideToUtf8(text); }

// Releases the object when the test ends.
struct QuarantineRelease {
    void operator()(IQuarantine* q) const { q->Release(); }
};

class QuarantineTest : public ::testing::Test {
protected:
    void SetUp() override {
        quarantine_.reset(new CQuarantine());
        ASSERT_EQ(quarantine_->SetFolder(u"\\Backup"), S_OK);
        ASSERT_TRUE(CreateDirectoryW(u"\\Src", nullptr));
    }

    IQuarantine* Q() { return quarantine_.get(); }

    // Adds a new source file with these bytes; returns the .ztq's path ("" on failure).
    std::u16string AddFile(const std::u16string& source, const Bytes& bytes,
                           const WCHAR* info = u"AV-Test-File") {
        const auto before = FilesIn(u"\\Backup");
        EXPECT_TRUE(WriteDeviceFile(source, bytes));
        const HRESULT result = Q()->Add(source.c_str(), info);
        EXPECT_EQ(result, S_OK) << Narrow(source);
        for (const auto& name : FilesIn(u"\\Backup")) {
            bool known = false;
            for (const auto& old : before) known = known || old == name;
            if (!known) return u"\\Backup\\" + name;
        }
        return u"";
    }

    zep::testing::TempDevice device_;
    std::unique_ptr<IQuarantine, QuarantineRelease> quarantine_;
};

}  // namespace zep::quarantine::testing
