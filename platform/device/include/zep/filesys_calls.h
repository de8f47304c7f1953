// The layer's own calls of a device process into the file-system server, used by the file API.
//
// While the file-system set's method table is its own, CreateFileW runs in the calling process;
// the server marks a word in shared memory once a module replaced its CreateFileW entry, and from
// then on every CreateFileW of a device process runs that entry in the server on a thread bound
// to the caller. The server opens the file and passes its descriptors back; a handle that the
// server's modules gave their own write and close methods sends its writes and its close there.
// A server that is gone or stopped answers nothing: the caller goes on with the local call.
#pragma once

#include <optional>

#include "zep/wintypes.h"

namespace zep::server {

// One read of the word (the current device's); false in the server itself.
bool FileSetHooked();

struct RemoteOpen {
    DWORD lastError = 0;
    int fd = -1;                  // -1: the open failed with lastError
    int lockFd = -1;              // the descriptor of its share locks (fd itself, or another)
    ULONGLONG serverHandle = 0;   // non-zero: writes and close go to the server
};
// nullopt when no server answered.
std::optional<RemoteOpen> RemoteCreateFile(LPCWSTR name, DWORD access, DWORD share, DWORD creation,
                                           DWORD flags);
// The server's write method of the handle; nullopt when no server answered. offset: nullptr for
// the file pointer, else the 64-bit offset of a write with seek.
std::optional<BOOL> RemoteWriteFile(ULONGLONG serverHandle, const void* buffer, DWORD length,
                                    DWORD* written, const ULONGLONG* offset);
// The server's close method of the handle, which returns once the server's hooks are done.
void RemoteCloseFile(ULONGLONG serverHandle);

}  // namespace zep::server
