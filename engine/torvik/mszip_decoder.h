// MSZIP: each data block of a cabinet folder is a complete deflate stream of its own, but its
// matches may reach back into the output of the blocks before it. So the inflater starts over
// for every block, given the folder's last 32 KB of output as its dictionary.
#pragma once

#include <zlib.h>

#include "zep/wintypes.h"

inline constexpr DWORD MSZIP_BLOCK_OUTPUT = 32768;
inline constexpr DWORD MSZIP_HISTORY = 32768;

class CMszipDecoder {
public:
    CMszipDecoder() = default;
    CMszipDecoder(const CMszipDecoder&) = delete;
    CMszipDecoder& operator=(const CMszipDecoder&) = delete;
    ~CMszipDecoder();

    // Forgets the history: the next block starts a folder.
    void StartFolder() { historyLength_ = 0; }
    // Inflates one block's deflate data (after its "CK") into output, at most capacity bytes:
    // ZEP_RC_OK with *produced; ZEP_RC_BAD_DATA; ZEP_RC_NO_MEMORY.
    int DecodeBlock(const BYTE* input, DWORD inputLength, BYTE* output, DWORD capacity, DWORD* produced);

private:
    void Remember(const BYTE* output, DWORD length);

    z_stream stream_{};
    bool initialised_ = false;
    BYTE history_[MSZIP_HISTORY] = {};
    DWORD historyLength_ = 0;
};
