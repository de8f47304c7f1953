// ZepErrorFromSystemError: the listed codes, and every other failure as a failure.
#include <gtest/gtest.h>

#include "zep/engine/zep_codes.h"
#include "zep_error_map.h"

namespace {

// Runs one table through the mapping: each code the switch lists appears once with its expected
// result, and the last row holds four codes it does not list, which must come out as
// ZEP_ERROR_FAILED.
TEST(ZepErrorFromSystemError, MapsListedCodesAndEveryOtherFailureToFailed) {
    const std::pair<DWORD, int> cases[] = {
        {0, ZEP_ERROR_OK},
        {2, ZEP_INVALID_ARG}, {3, ZEP_INVALID_ARG}, {0x800000C5u, ZEP_INVALID_ARG},
        {5, ZEP_ACCESS_DENIED}, {0x80000045u, ZEP_ACCESS_DENIED}, {0x8000004Fu, ZEP_ACCESS_DENIED},
        {13, ZEP_INVALID_BASES},
        {0x80000062u, ZEP_ERROR_NO_MEMORY}, {0x800000C6u, ZEP_ERROR_NO_MEMORY},
        {0x800000CBu, ZEP_ERROR_ENGINE_9}, {0x800000D9u, ZEP_ERROR_ENGINE_11},
        {0x800001C1u, ZEP_ERROR_MISSING_OBJECT}, {0x800001C4u, ZEP_ERROR_MISSING_OBJECT},
        // Unlisted: never reported as nothing.
        {32, ZEP_ERROR_FAILED}, {8, ZEP_ERROR_FAILED}, {0x80004005u, ZEP_ERROR_FAILED}, {0xFFFFFFFFu, ZEP_ERROR_FAILED},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the hex output makes the failing engine
    // code recognisable.
    for (auto [code, expected] : cases) EXPECT_EQ(zepe::ZepErrorFromSystemError(code), expected) << std::hex << code;
}

}  // namespace
