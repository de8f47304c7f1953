/*
 * Pins down the small helpers under the engine: how error codes become HRESULTs, how a configured
 * action becomes an action state, when a request's time limit has passed, and how tokens stand in
 * for object pointers. The first two are tables of input and expected output. The token tests
 * follow one registration from its creation through lookups to its removal, so their steps depend
 * on their order.
 */
#include <gtest/gtest.h>

#include "zep/engine/object_tokens.h"
#include "zep/engine/scan_object.h"
#include "zep/engine/zep_codes.h"

namespace {

TEST(ZepCodes, MapToTheirHResults) {
    struct Case {
        int code;
        HRESULT hr;
    } cases[] = {
        {ZEP_ERROR_OK, S_OK},
        {ZEP_ERROR_MISSING_OBJECT, static_cast<HRESULT>(0x80040259u)},
        {ZEP_ERROR_UNEXPECTED, E_UNEXPECTED},
        {ZEP_ERROR_FAILED, E_FAIL},
        {ZEP_INVALID_BASES, static_cast<HRESULT>(0x8004025Bu)},
        {ZEP_INVALID_ARG, E_INVALIDARG},
        {ZEP_ERROR_QUEUE_FULL, static_cast<HRESULT>(0x80040258u)},
        {ZEP_ERROR_TIMEOUT, E_FAIL},
        {ZEP_ERROR_NO_MEMORY, E_OUTOFMEMORY},
        {ZEP_ERROR_ENGINE_9, E_FAIL},
        {ZEP_ACCESS_DENIED, E_ACCESSDENIED},
        {ZEP_ERROR_ENGINE_11, E_FAIL},
        {ZEP_ERROR_READ, E_FAIL},
        {12, E_FAIL},
        {-1, E_FAIL},
    };
    for (const auto& c : cases) EXPECT_EQ(HResultFromZepError(c.code), c.hr) << c.code;

    EXPECT_EQ(HResultFromWin32Error(0), S_OK);
    EXPECT_EQ(HResultFromWin32Error(126), static_cast<HRESULT>(0x80040259u));
    EXPECT_EQ(HResultFromWin32Error(183), E_UNEXPECTED);
    // Win32 error 5 is access denied, yet it gives the general E_FAIL here, while the engine's own
    // ZEP_ACCESS_DENIED gives E_ACCESSDENIED.
    EXPECT_EQ(HResultFromWin32Error(5), E_FAIL);
}

TEST(ScanObject, ConfiguredActionsSetTheirStates) {
    struct Case {
        int action;
        int state;
    } cases[] = {{2, 1}, {3, 4}, {4, 3}, {6, 5}, {7, 2}, {0, -1}, {1, -1}, {5, -1}, {8, -1}};
    // The actions expected to give -1 have no action state; 5 is one of them although it lies
    // between two that have one.
    for (const auto& c : cases) EXPECT_EQ(ActionStateForConfiguredAction(c.action), c.state) << c.action;
}

TEST(ScanObject, TimeLimitCountsFromTheStartTickAcrossTheWrap) {
    CScanObject scan = MakeScanRequest();
    EXPECT_EQ(scan.result, ZEP_S_R_NONSCANNED);
    // The start lies 0x100 ticks before the wrap, so at tick 0xFF the elapsed time is 0x1FF, just
    // under the limit, and at 0x100 it is 0x200. Reaching the limit already counts as passed.
    scan.startTick = 0xFFFFFF00u;
    scan.timeout = 0x200;
    EXPECT_FALSE(ScanTimeLimitPassed(scan, 0xFFFFFFFFu));
    EXPECT_FALSE(ScanTimeLimitPassed(scan, 0xFFu));
    EXPECT_TRUE(ScanTimeLimitPassed(scan, 0x100u));
    for (int none : {0, -1}) {
        scan.timeout = none;
        EXPECT_FALSE(ScanTimeLimitPassed(scan, 0x7FFFFFFFu)) << none;
    }
}

TEST(ObjectTokens, LookUpOnlyLiveObjectsOfTheirKind) {
    int stream = 0, engine = 0;
    const DWORD a = zep::RegisterObjectToken(zep::TokenKind::Stream, &stream);
    const DWORD b = zep::RegisterObjectToken(zep::TokenKind::Engine, &engine);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(zep::LookupObjectToken(zep::TokenKind::Stream, a), &stream);
    EXPECT_EQ(zep::LookupObjectToken(zep::TokenKind::Engine, a), nullptr) << "wrong kind";
    EXPECT_EQ(zep::LookupObjectToken(zep::TokenKind::Stream, 0), nullptr);
    EXPECT_EQ(zep::LookupObjectToken(zep::TokenKind::Stream, 0xDEADBEEFu), nullptr);
    // The refused call must leave the Engine token registered; the lookup of b further down relies
    // on that.
    EXPECT_FALSE(zep::UnregisterObjectToken(zep::TokenKind::Stream, b)) << "wrong kind";
    EXPECT_TRUE(zep::UnregisterObjectToken(zep::TokenKind::Stream, a));
    EXPECT_EQ(zep::LookupObjectToken(zep::TokenKind::Stream, a), nullptr) << "stale";
    EXPECT_FALSE(zep::UnregisterObjectToken(zep::TokenKind::Stream, a));
    EXPECT_EQ(zep::EngineFromToken<int>(b), &engine);
    EXPECT_TRUE(zep::UnregisterObjectToken(zep::TokenKind::Engine, b));
    EXPECT_EQ(zep::RegisterObjectToken(zep::TokenKind::Stream, nullptr), 0u);
}

TEST(ObjectTokens, AHolderUnregistersAtItsEnd) {
    int region = 0;
    DWORD token = 0;
    {
        zep::CObjectToken holder(zep::TokenKind::MemoryRegion, &region);
        token = holder.Value();
        ASSERT_NE(token, 0u);
        EXPECT_EQ(zep::MemoryRegionFromToken(token), &region);
        // The move empties the source, so of the two destructors at the end of the block only that
        // of the new holder has a token to unregister.
        zep::CObjectToken moved(std::move(holder));
        EXPECT_EQ(holder.Value(), 0u);
        EXPECT_EQ(moved.Value(), token);
        EXPECT_EQ(zep::MemoryRegionFromToken(token), &region);
    }
    EXPECT_EQ(zep::MemoryRegionFromToken(token), nullptr);
}

}  // namespace
