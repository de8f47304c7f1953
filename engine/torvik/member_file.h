// Where a container handler writes the members it extracts. Each handler gets a private folder
// of its own below the temp folder, made exclusively, and writes its members there under names
// it makes up, created exclusively without following a link. A name stored inside an archive
// never becomes part of a path: it serves only for the member's display name. So two scanning
// threads, or a nested archive holding a member of the same name, never meet in one file, and a
// crafted "..\..\x" or "\Windows\x" writes nothing outside the private folder.
#pragma once

#include "zep/engine/io_object.h"
#include "zep/wintypes.h"

// The most one member file may grow to; the rest of a larger member is not extracted. It is the
// size above which the ZIP format's own sizes are taken as a bomb, so both formats agree.
inline constexpr DWORD MEMBER_FILE_MAX_BYTES = 0x0FFFFFFE;

// A member file opened without following a link in its last component.
class CMemberFile : public FileIoObject {
public:
    // As FileIoObject::Open, with FILE_FLAG_OPEN_NO_FOLLOW and sharing delete too.
    int Open(const WCHAR* name, DWORD access, DWORD creation) override;
};

class CMemberFolder {
public:
    CMemberFolder() = default;
    CMemberFolder(const CMemberFolder&) = delete;
    CMemberFolder& operator=(const CMemberFolder&) = delete;
    // Deletes the member file still there and removes the private folder.
    ~CMemberFolder();

    // Keeps the temp folder: 0; ZEP_RC_BAD_ARGUMENT for NULL or an empty one,
    // ZEP_RC_BUFFER_TOO_SMALL for one longer than HANDLER_TEMP_FOLDER_CHARS characters.
    int Bind(const WCHAR* tempFolder);
    // Deletes the last member file and creates the next one, empty, opened for writing in file
    // (made on first use: the private folder). 0, or ZEP_RC_CANNOT_CREATE.
    int CreateMember(CMemberFile& file);
    // Opens the last member file for reading as a new object named name (cut to fit). 0 with
    // *child; the open's code; ZEP_RC_NO_MEMORY.
    int OpenMember(const WCHAR* name, IoObject** child);
    // Deletes the last member file; nothing when there is none.
    void DeleteMember();

    // The last member file's path (empty before the first).
    const WCHAR* MemberPath() const { return member_; }
    const WCHAR* FolderPath() const { return folder_; }

private:
    bool MakeFolder();

    WCHAR temp_[MAX_PATH + 2] = {};
    WCHAR folder_[MAX_PATH] = {};
    WCHAR member_[MAX_PATH] = {};
    bool folderMade_ = false;
    bool memberExists_ = false;
    DWORD membersMade_ = 0;
};
