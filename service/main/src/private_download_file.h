// The file a bases download goes into: created exclusively, in a folder of its own whose name
// nobody can guess, so no other program can plant it beforehand or swap it meanwhile. Both are
// removed when the object goes.
#pragma once

#include <string>

#include "zep/windows.h"

namespace zep::service {

class CPrivateDownloadFile {
public:
    CPrivateDownloadFile() = default;
    ~CPrivateDownloadFile();
    CPrivateDownloadFile(const CPrivateDownloadFile&) = delete;
    CPrivateDownloadFile& operator=(const CPrivateDownloadFile&) = delete;

    // Makes parent (when missing), a new folder below it and an empty file inside; false when no
    // fresh folder or file could be created.
    bool Create(const WCHAR* parent);
    const WCHAR* Path() const { return file_.c_str(); }
    const std::u16string& Folder() const { return folder_; }

private:
    std::u16string folder_;
    std::u16string file_;
};

}  // namespace zep::service
