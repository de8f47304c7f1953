/*
 * Both loops repeat the transfer, since one call may move fewer bytes than asked, and stop on an
 * error or a zero count.
 */
#include "container_bytes.h"

DWORD ReadUpTo(IoObject& object, std::uint64_t offset, void* buffer, DWORD length) {
    auto* bytes = static_cast<BYTE*>(buffer);
    DWORD done = 0;
    while (done < length) {
        const std::uint64_t at = offset + done;
        // ReadAt takes a 32-bit offset, so a larger one would wrap to the object's start.
        if (at > 0xFFFFFFFFu) break;
        DWORD count = 0;
        if (object.ReadAt(static_cast<DWORD>(at), bytes + done, length - done, &count) != ZEP_RC_OK ||
            count == 0)
            break;
        // The clamp keeps done within length, so length - done cannot wrap.
        done += count > length - done ? length - done : count;
    }
    return done;
}

int WriteAll(IoObject& object, DWORD offset, const void* buffer, DWORD length) {
    const auto* bytes = static_cast<const BYTE*>(buffer);
    DWORD done = 0;
    while (done < length) {
        DWORD count = 0;
        if (object.WriteAt(offset + done, bytes + done, length - done, &count) != ZEP_RC_OK || count == 0)
            return ZEP_RC_SHORT_WRITE;
        done += count;
    }
    return ZEP_RC_OK;
}
