/*
 * Gives each CMemberFolder a directory of its own and tracks one extracted file in it at a time.
 * Bind stores the parent path, CreateMember makes the directory on first use and then a fresh
 * file, OpenMember reopens that file for reading, and DeleteMember or the next CreateMember
 * removes it. The destructor clears up at the end.
 */
#include "member_file.h"

#include <atomic>
#include <memory>
#include <new>

#include "zep/fileapi.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/torvik/format_handler.h"
#include "zep/winerror.h"

namespace {

// Only a source of distinct folder names; no walk state lives here.
std::atomic<std::uint32_t> g_foldersMade{0};

constexpr int FOLDER_ATTEMPTS = 16;

bool EndsWithSeparator(const WCHAR* path) {
    const std::size_t length = zep::WideLength(path);
    return length > 0 && (path[length - 1] == u'\\' || path[length - 1] == u'/');
}

}  // namespace

// Sharing delete lets DeleteMember remove the file while a handle opened here still exists.
int CMemberFile::Open(const WCHAR* name, DWORD access, DWORD creation) {
    return OpenWith(name, access, creation, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_NO_FOLLOW);
}

CMemberFolder::~CMemberFolder() {
    // The file goes first, because RemoveDirectoryW fails on a folder that is not empty.
    DeleteMember();
    if (folderMade_) RemoveDirectoryW(folder_);
}

int CMemberFolder::Bind(const WCHAR* tempFolder) {
    if (tempFolder == nullptr || tempFolder[0] == 0) return ZEP_RC_BAD_ARGUMENT;
    if (zep::WideLengthBounded(tempFolder, HANDLER_TEMP_FOLDER_CHARS + 1) > HANDLER_TEMP_FOLDER_CHARS)
        return ZEP_RC_BUFFER_TOO_SMALL;
    zep::WideCopy(temp_, sizeof(temp_) / sizeof(temp_[0]), tempFolder);
    return ZEP_RC_OK;
}

bool CMemberFolder::MakeFolder() {
    if (folderMade_) return true;
    if (temp_[0] == 0) return false;
    const WCHAR* separator = EndsWithSeparator(temp_) ? u"" : u"\\";
    for (int attempt = 0; attempt < FOLDER_ATTEMPTS; ++attempt) {
        const std::uint32_t serial = g_foldersMade.fetch_add(1, std::memory_order_relaxed);
        // For process 0x1A2B and serial 3 below \Temp this gives \Temp\~zx00001A2B.00000003.
        const std::u16string path = zep::WideFormat(u"%s%s~zx%08X.%08X", temp_, separator,
                                                    static_cast<unsigned>(GetCurrentProcessId()),
                                                    static_cast<unsigned>(serial));
        // A path of MAX_PATH characters would leave no room for the terminator in folder_.
        if (path.size() >= MAX_PATH) return false;
        // Creating a folder never follows a link and fails on anything that already exists.
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            zep::WideCopy(folder_, MAX_PATH, path);
            folderMade_ = true;
            return true;
        }
        // Only a taken name is worth another try, since the next serial gives a different one.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

int CMemberFolder::CreateMember(CMemberFile& file) {
    DeleteMember();
    if (!MakeFolder()) return ZEP_RC_CANNOT_CREATE;
    // The count rises even when the creation then fails, so the next try gets a new name: m1, then
    // m2.
    const std::u16string path = zep::WideFormat(u"%s\\m%u", folder_, static_cast<unsigned>(++membersMade_));
    if (path.size() >= MAX_PATH) return ZEP_RC_CANNOT_CREATE;
    zep::WideCopy(member_, MAX_PATH, path);
    if (file.Open(member_, GENERIC_WRITE, CREATE_NEW) != ZEP_RC_OK) return ZEP_RC_CANNOT_CREATE;
    // Set only after CREATE_NEW succeeded, so DeleteMember does not remove a file that was already
    // there.
    memberExists_ = true;
    return ZEP_RC_OK;
}

int CMemberFolder::OpenMember(const WCHAR* name, IoObject** child) {
    *child = nullptr;
    std::unique_ptr<CMemberFile> file(new (std::nothrow) CMemberFile());
    if (file == nullptr) return ZEP_RC_NO_MEMORY;
    const int rc = file->Open(member_, GENERIC_READ, OPEN_EXISTING);
    if (rc != ZEP_RC_OK) return rc;
    file->SetName(name);
    *child = file.release();
    return ZEP_RC_OK;
}

void CMemberFolder::DeleteMember() {
    if (!memberExists_) return;
    DeleteFileW(member_);
    memberExists_ = false;
}
