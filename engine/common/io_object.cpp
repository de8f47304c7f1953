/*
 * Keeps an object's name in a fixed buffer, refusing names that do not fit instead of cutting
 * them.
 */
#include "zep/engine/io_object.h"

#include <algorithm>

#include "zep/text.h"

int IoObject::SetName(const WCHAR* name) {
    if (name == nullptr) return ZEP_RC_BAD_ARGUMENT;
    const std::size_t length = zep::WideLengthBounded(name, IO_NAME_CHARS);
    // A cut name could name another file in a report; refuse it instead.
    if (length >= IO_NAME_CHARS) return ZEP_RC_BUFFER_TOO_SMALL;
    std::copy(name, name + length, name_);
    name_[length] = 0;
    return ZEP_RC_OK;
}

int IoObject::GetName(WCHAR* buffer, DWORD capacity) {
    if (buffer == nullptr) return ZEP_RC_BAD_ARGUMENT;
    const std::size_t length = zep::WideLengthBounded(name_, IO_NAME_CHARS - 1);
    // The capacity counts the terminating zero: a name of 5 characters needs room for 6, and
    // nothing is written when it is short.
    if (capacity <= length) return ZEP_RC_BUFFER_TOO_SMALL;
    std::copy(name_, name_ + length, buffer);
    buffer[length] = 0;
    return ZEP_RC_OK;
}
