/*
 * Checks the translation of errno values into Win32 codes row by row, then the last-error value
 * that is set through it and kept apart for each thread.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "zep/winerror.h"

namespace {

TEST(Win32ErrorFromErrno, OneTableForEveryCaller) {
    struct Case {
        int err;
        DWORD code;
    };
    // Several errno values share one code (EACCES, EPERM, EROFS, EISDIR and ELOOP all mean access
    // denied), so a code cannot be turned back into its errno.
    const Case cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EROFS, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {ELOOP, ERROR_ACCESS_DENIED},
        {EILSEQ, ERROR_INVALID_DATA},
        {ENXIO, ERROR_NOT_READY},
        {ENODEV, ERROR_NOT_READY},
        {ENOMEDIUM, ERROR_NOT_READY},
        {EEXIST, ERROR_ALREADY_EXISTS},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENOSPC, ERROR_DISK_FULL},
        {EIO, ERROR_IO_DEVICE},
        {ETXTBSY, ERROR_SHARING_VIOLATION},
        {ETIMEDOUT, ERROR_TIMEOUT},
        {EPIPE, ERROR_BROKEN_PIPE},
        {ENOEXEC, ERROR_BAD_EXE_FORMAT},
        {EDOM, ERROR_GEN_FAILURE},  // anything unknown
    };
    for (const auto& c : cases) EXPECT_EQ(zep::Win32ErrorFromErrno(c.err), c.code) << c.err;
}

TEST(LastError, SetFromErrnoAndKeptPerThread) {
    EXPECT_EQ(zep::SetLastErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Starts at 1, so the 0 expected below can only come from the new thread's own fresh value.
    DWORD seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    });
    other.join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // ERROR_ALREADY_EXISTS is 183, or 0xB7; the failure bit and the Win32 facility 7 above it give
    // 0x800700B7. Zero gets neither and stays S_OK.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), static_cast<HRESULT>(0x800700B7u));
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
}

}  // namespace
