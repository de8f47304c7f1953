// Small steps on an open file handle that report every failure (a short read or write included)
// through the last error, so callers map one code.
#pragma once

#include <cstdint>

#include "zep/wintypes.h"

namespace zep::quarantine {

// Pieces in which files are copied and scrambled.
inline constexpr DWORD QUARANTINE_PIECE_BYTES = 512;

bool SeekTo(HANDLE file, std::uint64_t offset);
// The file's size; false with the last error set when it cannot be taken.
bool SizeOf(HANDLE file, std::uint64_t* size);
// Exactly length bytes; a short read fails with ERROR_HANDLE_EOF.
bool ReadExact(HANDLE file, void* buffer, DWORD length);
// Every byte; a short write fails with ERROR_WRITE_FAULT.
bool WriteAll(HANDLE file, const void* buffer, DWORD length);

// HRESULT_FROM_WIN32 of the last error when that is positive, else the last error itself; never
// 0, so that a failure without a code cannot pass for success.
HRESULT ResultFromLastError();
// The last error unchanged, the form the callers of Add and SetFolder expect; never 0.
HRESULT RawLastError();

}  // namespace zep::quarantine
