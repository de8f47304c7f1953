/*
 * Inflates cabinet blocks one at a time, carrying the tail of the folder's output from call to
 * call. DecodeBlock readies the zlib state, loads the history, inflates and passes the result to
 * Remember, so blocks must arrive in folder order.
 */
#include "mszip_decoder.h"

#include <cstring>

#include "zep/engine/zep_codes.h"

CMszipDecoder::~CMszipDecoder() {
    if (initialised_) inflateEnd(&stream_);
}

int CMszipDecoder::DecodeBlock(const BYTE* input, DWORD inputLength, BYTE* output, DWORD capacity,
                               DWORD* produced) {
    *produced = 0;
    if (!initialised_) {
        // Negative window bits select raw deflate, with no zlib header or checksum.
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return ZEP_RC_NO_MEMORY;
        initialised_ = true;
    } else if (inflateReset(&stream_) != Z_OK) {
        return ZEP_RC_BAD_DATA;
    }
    // Must follow the reset, which empties zlib's window.
    if (historyLength_ > 0 && inflateSetDictionary(&stream_, history_, historyLength_) != Z_OK)
        return ZEP_RC_BAD_DATA;
    stream_.next_in = const_cast<BYTE*>(input);
    stream_.avail_in = inputLength;
    stream_.next_out = output;
    stream_.avail_out = capacity;
    const int rc = inflate(&stream_, Z_SYNC_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) return ZEP_RC_BAD_DATA;
    *produced = capacity - stream_.avail_out;
    Remember(output, *produced);
    return ZEP_RC_OK;
}

void CMszipDecoder::Remember(const BYTE* output, DWORD length) {
    if (length >= MSZIP_HISTORY) {
        std::memcpy(history_, output + length - MSZIP_HISTORY, MSZIP_HISTORY);
        historyLength_ = MSZIP_HISTORY;
        return;
    }
    // With 30000 bytes held and 10000 new, keep is 22768: the oldest 7232 drop out and the history
    // is full at 32768.
    const DWORD keep = historyLength_ + length > MSZIP_HISTORY ? MSZIP_HISTORY - length : historyLength_;
    std::memmove(history_, history_ + historyLength_ - keep, keep);
    std::memcpy(history_ + keep, output, length);
    historyLength_ = keep + length;
}
