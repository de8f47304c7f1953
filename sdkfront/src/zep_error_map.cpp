/*
 * Folds system and engine error codes into the smaller set of ZEP codes with one stateless switch.
 */
#include "zep_error_map.h"

#include "zep/engine/zep_codes.h"

namespace zepe {

int ZepErrorFromSystemError(DWORD code) {
    switch (code) {
        case 0: return ZEP_ERROR_OK;
        case 2:
        case 3:
        case 0x800000C5u: return ZEP_INVALID_ARG;
        case 5:
        case 0x80000045u:
        case 0x8000004Fu: return ZEP_ACCESS_DENIED;
        case 13: return ZEP_INVALID_BASES;
        case 0x80000062u:
        case 0x800000C6u: return ZEP_ERROR_NO_MEMORY;
        case 0x800000CBu: return ZEP_ERROR_ENGINE_9;
        case 0x800000D9u: return ZEP_ERROR_ENGINE_11;
        case 0x800001C1u:
        case 0x800001C4u: return ZEP_ERROR_MISSING_OBJECT;
        // Codes 8 and 32 end here, as does a new engine number until it gets a case.
        default: return ZEP_ERROR_FAILED;
    }
}

}  // namespace zepe
