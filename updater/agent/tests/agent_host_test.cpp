// A host of the agent as a host program sees it: the updater library found by its device name
// and the four exports by theirs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "admin_server.h"
#include "zep/agent/agent_api.h"
#include "zep/module.h"
#include "zep/sync.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"

namespace {

using namespace zep::agent;
using Start = AgentSession* (*)(LPCWSTR, LPCWSTR, LPCWSTR, const ConnectionParams*);
using Stop = int (*)(AgentSession*, BOOL);
using Status = int (*)(AgentSession*);
using Result = int (*)(AgentSession*, AgentSettings*, DWORD*, SubscriptionFlags*);

TEST(AgentHostTest, DrivesASessionThroughTheFourExports) {
    // A proxy set in the environment could otherwise catch the requests meant for the loopback
    // server.
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    zep::testing::TempDevice device;
    HMODULE updater = LoadLibraryW(u"updater.dll");
    ASSERT_NE(updater, nullptr);
    // The exports come back untyped, so the compiler cannot check these casts: the aliases above
    // must match the exported signatures exactly.
    auto start = reinterpret_cast<Start>(GetProcAddress(updater, "startConnection"));
    auto stop = reinterpret_cast<Stop>(GetProcAddress(updater, "stopConnection"));
    auto status = reinterpret_cast<Status>(GetProcAddress(updater, "getConnectionStatus"));
    auto result = reinterpret_cast<Result>(GetProcAddress(updater, "getConnectionResult"));
    ASSERT_TRUE(start && stop && status && result);
    // The bases update's exports are still there beside them.
    EXPECT_NE(GetProcAddress(updater, "DownloadUpdate"), nullptr);

    // The Heartbeat is answered with the policy command and the following PutResult with code 0,
    // which leaves the agent nothing more to do.
    zep::testing::CAdminServer server({zep::testing::AgentFixture("cmd_set_policy.xml"), ""});
    ConnectionParams params;
    std::memset(&params, 0, sizeof params);
    params.flags = CONNECT_NO_EVENT_SOURCE;
    // Differs from the 120 expected below, which shows that the result carries the policy's value
    // and not the one passed in.
    params.settings.dwRBSyncPeriod = 5;
    AgentSession* session = start(zep::Utf8ToWide(server.Url()).c_str(), u"host-device", u"pw", &params);
    ASSERT_NE(session, nullptr);
    int last = 0;
    for (int i = 0; i < 1000; ++i) {
        last = status(session);
        // 13 is the good end and a negative status a failed one; either ends the wait, which
        // otherwise lasts about 10 s.
        if (last == 13 || last < 0) break;
        Sleep(10);
    }
    EXPECT_EQ(last, 13);
    AgentSettings settings;
    DWORD mask = 0;
    EXPECT_EQ(result(session, &settings, &mask, nullptr), 1);
    EXPECT_EQ(settings.dwRBSyncPeriod, 120u);
    // 0xC42 has bits 1, 6, 10 and 11 set.
    EXPECT_EQ(mask, 0xC42u);
    // The result is read first, as the session is not used again after this call.
    EXPECT_EQ(stop(session, TRUE), 1);
    // There is no PutEvents, because the session was started without an event source.
    EXPECT_EQ(server.Kinds(), (std::vector<std::string>{"SessionBegin", "Heartbeat", "PutResult", "SessionEnd"}));
    // Comes last, since the four function pointers are no longer valid once the library is
    // unloaded.
    EXPECT_TRUE(FreeLibrary(updater));
}

}  // namespace
