// A session whose thread runs out of memory ends with -2 and lets go of everything, as a failed
// one does. A program of its own: it replaces operator new.
#include <gtest/gtest.h>

#include "admin_server.h"
#include "agent_fixture.h"
#include "zep/connmgr.h"
#include "zep/testing/failing_allocator.h"
#include "zep/testing/temp_device.h"

namespace {

using namespace zep::testing;

// Makes the allocation after it hands out the first event fail, on the session thread.
class COutOfMemorySource : public CFakeEventSource {
public:
    using CFakeEventSource::CFakeEventSource;
    bool First(AgentEventRecord* record) override {
        bool given = CFakeEventSource::First(record);
        CAllocationFailures::failFrom = CAllocationFailures::made + 1;
        CAllocationFailures::onlyThat = true;
        return given;
    }
};

TEST(AgentExceptionTest, RunningOutOfMemoryEndsTheSessionWithMinusTwo) {
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    zep::testing::TempDevice device;
    zep::SetConnMgrResultForTest(S_OK);
    int baseline = zep::GetConnMgrRecordForTest().openConnections;
    CAdminServer server({""});
    COutOfMemorySource source({{1, 1, 1, {u"x"}}});
    ConnectionParams params = MakeParams();
    params.eventSource = source.Token();
    AgentSession* session = startConnection(zep::Utf8ToWide(server.Url()).c_str(), u"d", u"p", &params);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(WaitFinal(session), -2);
    EXPECT_EQ(source.refs, 1);
    EXPECT_TRUE(source.commits.empty());
    EXPECT_EQ(zep::GetConnMgrRecordForTest().openConnections, baseline);
    EXPECT_EQ(stopConnection(session, TRUE), 1);
    EXPECT_EQ(server.Kinds(), (std::vector<std::string>{"SessionBegin", "Heartbeat"}));
}

}  // namespace
