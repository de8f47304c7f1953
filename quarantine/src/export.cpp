/*
 * Uses the non-throwing new, so exhausted memory becomes -1, not an exception.
 */
#include <new>

#include "c_quarantine.h"

extern "C" int CreateQuarantineObject(IQuarantine** out) {
    if (out == nullptr) return -1;
    *out = new (std::nothrow) zep::quarantine::CQuarantine();
    return *out != nullptr ? 0 : -1;
}
