/*
 * Makes a randomly named folder with one empty file in it, and deletes both in the destructor.
 * Create sets folder_ as soon as the folder exists and file_ only after the file does, so the
 * destructor can undo a half-finished attempt by testing each for empty.
 */
#include "private_download_file.h"

#include "file_in_use.h"

#include <random>

#include "zep/fileapi.h"
#include "zep/handle.h"

namespace zep::service {
namespace {

constexpr int kFolderAttempts = 16;
constexpr WCHAR kFolderPrefix[] = u"zepupd-";
constexpr WCHAR kFileName[] = u"bases.dat";

// Each of the four draws gives eight hex digits, lowest nibble first: the prefix is followed by 32
// random digits.
std::u16string RandomName() {
    static const char16_t kHex[] = u"0123456789abcdef";
    std::random_device random;
    std::u16string name = kFolderPrefix;
    for (int i = 0; i < 4; ++i) {
        unsigned value = random();
        for (int nibble = 0; nibble < 8; ++nibble, value >>= 4) name += kHex[value & 0xF];
    }
    return name;
}

}  // namespace

CPrivateDownloadFile::~CPrivateDownloadFile() {
    // The file goes first, because RemoveDirectoryW fails on a folder that is not empty.
    if (!file_.empty()) RetryWhileInUse([&] { return DeleteFileW(file_.c_str()); });
    if (!folder_.empty()) RemoveDirectoryW(folder_.c_str());
}

bool CPrivateDownloadFile::Create(const WCHAR* parent) {
    if (!folder_.empty() || !parent) return false;
    CreateDirectoryW(parent, nullptr);  // an existing folder is fine
    std::u16string base = parent;
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        std::u16string folder = base + RandomName();
        // A folder that already exists is somebody else's: never used.
        if (!CreateDirectoryW(folder.c_str(), nullptr)) continue;
        folder_ = folder;
        std::u16string file = folder + u"\\" + kFileName;
        // CREATE_NEW fails on an existing file instead of opening it.
        UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
        if (!handle) return false;
        file_ = file;
        return true;
    }
    return false;
}

}  // namespace zep::service
