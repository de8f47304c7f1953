/*
 * Turns system error codes into the engine's own and passes the rest on, marked.
 */
#include "map_system_error.h"

#include "zep/engine/zep_codes.h"
#include "zep/winerror.h"

int MapSystemError(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS: return ZEP_ERROR_OK;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ZEP_INVALID_ARG;
        case ERROR_ACCESS_DENIED:
        case ERROR_NOT_READY: return ZEP_ACCESS_DENIED;
        case ERROR_INVALID_DATA: return ZEP_INVALID_BASES;
        // Code 32 becomes 0x80000020, which is negative as an int.
        default: return static_cast<int>(error | 0x80000000u);
    }
}
