// Whole sessions of the agent against the loopback administration server, through the four
// exports of the updater library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <filesystem>

#include "admin_server.h"
#include "agent_fixture.h"
#include "test_certificates.h"
#include "zep/connmgr.h"
#include "zep/testing/temp_device.h"
#include "zep/wininet.h"

namespace {

using namespace zep::testing;
using zep::agent::AgentSession;

// Commands for the scripted server come either from a fixture file with parameters or, through
// Code, as a bare code element for commands that need none.
std::string Cmd(const std::string& fixture) { return AgentFixture(fixture); }
std::string Code(int code) { return "<code>" + std::to_string(code) + "</code>"; }

// Of these 28 events 25 go out. Number 2 is of a type not subscribed, 4 has two parameters where
// three are needed, and 27 has a type without a row; that leaves 1, 3, 5, the 21 events from 6 to
// 26, and 28. Changing the list shifts the batch sizes and commit numbers checked in the
// whole-session test.
std::vector<FakeEvent> TwentyFiveToSend() {
    std::vector<FakeEvent> events = {
        {1, 4, 1700000000, {u"\\My Documents\\a.exe", u"AV-Test-File", u"60"}},
        {2, 0, 1700000000, {u"\\unsubscribed"}},
        {3, 9, 1700000000, {u"p1", u"p2", u"p3", u"p4"}},
        {4, 4, 1700000000, {u"\\only", u"two"}},  // dropped: a virus event needs three
        {5, 17, 0, {u"http://u", u"0"}},
    };
    // The time differs from event to event, and the eight parameters are the most that an event in
    // this list has.
    for (DWORD n = 6; n <= 26; ++n)
        events.push_back({n, 7, 1700000000 + n, {u"\\", u"10", u"0", u"1", u"0", u"0", u"1", u"0"}});
    events.push_back({27, 5, 1700000000, {}});  // a type without a row
    events.push_back({28, 1, 1700000000, {u"\\deleted.exe"}});
    return events;
}

// Shared by the session tests: it clears what the environment could change, remembers the count of
// open connections, and offers Start for a bare session and Run for one taken through to its end.
class AgentSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A proxy named in the environment could catch the requests meant for the loopback server.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
        zep::SetConnMgrResultForTest(S_OK);
        // The record is shared by the whole process, so tests compare with the count found here
        // and not with 0.
        baseline_ = zep::GetConnMgrRecordForTest().openConnections;
    }

    // The converted URL is a temporary that ends with this call, so the session's thread cannot
    // rely on that pointer afterwards. The result may be null, which callers check before using
    // it.
    AgentSession* Start(const std::string& url, const ConnectionParams& params, const std::u16string& device = u"dev-1",
                        const std::u16string& password = u"secret") {
        return startConnection(zep::Utf8ToWide(url).c_str(), device.c_str(), password.c_str(), &params);
    }

    // Runs a session to its final status and reads its results.
    int Run(CAdminServer& server, const ConnectionParams& params, AgentSettings* settings = nullptr,
            DWORD* mask = nullptr, SubscriptionFlags* subs = nullptr) {
        // The first request may come before startConnection has returned.
        auto holder = std::make_shared<std::atomic<AgentSession*>>(nullptr);
        // The server calls this probe to note the session's status with each request. It waits up
        // to 5 seconds, 500 times 10 ms, for the handle to be stored, and the handle sits in a
        // shared pointer so that the probe keeps it alive by itself.
        server.SetStatusProbe([holder] {
            for (int i = 0; i < 500 && !holder->load(); ++i) Sleep(10);
            return getConnectionStatus(holder->load());
        });
        // The path is appended on purpose: the whole-session test checks that each request still
        // goes to the root.
        AgentSession* session = Start(server.Url() + "/ignored/path", params);
        EXPECT_NE(session, nullptr);
        // 99 is no status that a session reports in these tests, so the caller's comparison fails
        // as well, without touching a null session.
        if (!session) return 99;
        holder->store(session);
        int status = WaitFinal(session);
        AgentSettings scratch;
        // Results have to be fetched before stopConnection, which gives up the host's hold on the
        // session. The scratch settings stand in when the caller wants none; mask and
        // subscriptions may simply be null.
        EXPECT_EQ(getConnectionResult(session, settings ? settings : &scratch, mask, subs), 1);
        // The probe uses the session pointer, so it is taken away before the session is stopped.
        server.SetStatusProbe(nullptr);
        EXPECT_EQ(stopConnection(session, TRUE), 1);
        return status;
    }

    zep::testing::TempDevice device_;
    int baseline_ = 0;
};

// One session runs through each kind of command, and the recorded requests are then checked in the
// order they were sent. The expected settings are changed step by step along the way, so the
// position of each digest calculation matters.
TEST_F(AgentSessionTest, WholeSessionFromLoginToLogout) {
    // The server hands out one command per answer: the first with the Heartbeat, each next one
    // with the answer to a PutResult. Seven commands thus cause seven PutResults, and the final
    // empty entry ends the commands and lets the event upload start.
    CAdminServer server({Code(1), Cmd("cmd_set_settings.xml"), Cmd("cmd_set_policy.xml"), Code(1),
                         Cmd("cmd_set_subscriptions.xml"), Code(5), Code(6), ""});
    CFakeEventSource source(TwentyFiveToSend());
    ConnectionParams params = MakeParams();
    params.eventSource = source.Token();
    AgentSettings settings;
    DWORD mask = 0;
    SubscriptionFlags subs;
    // 13 is the status of a session that ended normally. The check is fatal since the details
    // below would mean nothing after a failed run.
    ASSERT_EQ(Run(server, params, &settings, &mask, &subs), 13);

    auto requests = server.Requests();
    std::vector<std::string> expected = {"SessionBegin", "Heartbeat", "PutResult", "PutResult", "PutResult",
                                         "PutResult",    "PutResult", "PutResult", "PutResult", "PutEvents",
                                         "PutEvents",    "PutEvents", "SessionEnd"};
    // Fatal, because the code below indexes the requests up to number 11.
    ASSERT_EQ(server.Kinds(), expected);
    std::vector<int> statuses;
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto& r = requests[i];
        statuses.push_back(r.status);
        // Every request goes to the server's root, without SOAPAction or Content-Type, and
        // numbers its messages from 1.
        EXPECT_EQ(r.head.substr(0, 16), "POST / HTTP/1.1\r") << i;
        EXPECT_EQ(r.head.find("SOAPAction"), std::string::npos);
        EXPECT_EQ(r.head.find("Content-Type"), std::string::npos);
        EXPECT_NE(r.head.find("User-Agent: ZEP Mobile 2.0\r\n"), std::string::npos);
        EXPECT_NE(r.body.find("<MessageId xsi:type=\"xsd:int\">" + std::to_string(i + 1) + "</MessageId>"),
                  std::string::npos)
            << i;
        // The login has no session id yet, and the Heartbeat is compared with its full text
        // further down.
        if (i >= 2) {
            EXPECT_NE(r.body.find("<szSessionId>S-42</szSessionId>"), std::string::npos) << i;
        }
    }
    // Each number is the status while that request was being answered: 2 in the login, 3 in the
    // Heartbeat, then one that depends on the command being reported, and 12 in SessionEnd. The
    // event uploads have no status of their own here and still show 6 from the last command.
    EXPECT_EQ(statuses, (std::vector<int>{2, 3, 4, 10, 8, 4, 9, 5, 6, 6, 6, 6, 12}));

    // The login, byte for byte.
    EXPECT_EQ(requests[0].body,
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
              "xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/1999/XMLSchema\" xmlns:ns=\"urn:person\" "
              "xmlns:param=\"http://www.example.com/param\" "
              "xmlns:trelnix=\"http://www.example.com/trelnix.xsd\"><SOAP-ENV:Header><messDesc>"
              "<RequestFlag xsi:type=\"xsd:int\">1</RequestFlag><MessageId xsi:type=\"xsd:int\">1</MessageId>"
              "</messDesc></SOAP-ENV:Header><SOAP-ENV:Body><trelnix:SessionBegin><szDeviceId>dev-1</szDeviceId>"
              "<szPassword>secret</szPassword><nProtocolVersion>65536</nProtocolVersion></trelnix:SessionBegin>"
              "</SOAP-ENV:Body></SOAP-ENV:Envelope>");

    // The five digests of what the agent held.
    const ConnectionParams start = MakeParams();
    uint32_t settingsDigest = ZlibDigest(&start.settings, sizeof start.settings);
    // The digest is chained: the 192 reserved bytes go in first and their result seeds the pass
    // over the product data. Swapping the two would give another value.
    uint32_t infoDigest = ZlibDigest(&start.product, sizeof start.product, ZlibDigest(start.reserved, 192));
    uint32_t stateDigest = ZlibDigest(&start.state, sizeof start.state);
    EXPECT_NE(requests[1].body.find(
                  "<trelnix:Heartbeat><szSessionId>S-42</szSessionId><oMaySynchronize>"
                  "<hash-stgs xsi:type=\"xsd:base64Binary\">" + DigestText(settingsDigest) + "</hash-stgs>"
                  "<hash-pol xsi:type=\"xsd:base64Binary\">" + DigestText(0x11) + "</hash-pol>"
                  "<hash-sbsc xsi:type=\"xsd:base64Binary\">" + DigestText(ZlibDigest(start.subscriptions.types, 25)) +
                  "</hash-sbsc><hash-info xsi:type=\"xsd:base64Binary\">" + DigestText(infoDigest) + "</hash-info>"
                  "<hash-state xsi:type=\"xsd:base64Binary\">" + DigestText(stateDigest) + "</hash-state>"
                  "</oMaySynchronize></trelnix:Heartbeat>"),
              std::string::npos);

    // CMD_GET_SETTINGS: the twelve keys in order, with the digest from before the Heartbeat.
    {
        CParsedBody body(requests[2].body);
        ASSERT_TRUE(body.Ok());
        const XmlNode* result = body.At({"SOAP-ENV:Envelope", "SOAP-ENV:Body", "trelnix:PutResult", "result"});
        EXPECT_EQ(TextAt(result, {"code"}), "1");
        EXPECT_EQ(TextAt(result, {"data", "hash"}), DigestText(settingsDigest));
        // Walks from result through data and parameters to node, whose child elements are the
        // items.
        auto items = ChildElements(findChildElement(findChildElement(findChildElement(result, "data", XML_ELEMENT),
                                                                     "parameters", XML_ELEMENT),
                                                    "node", XML_ELEMENT));
        // Fatal, because the loop and the checks after it index all twelve items.
        ASSERT_EQ(items.size(), 12u);
        const char* names[12] = {"dwScanRTSMode", "dwScanExe", "dwVirusFoundAction", "dwScanArchives",
                                 "dwTryDesinfect", "ScanScheduler", "UpdaterSource", "dwRBSyncPeriod",
                                 "UpdateScheduler", "dwSMSMMSUseContactList", "dwSMSMMSBlockUndefinedSender",
                                 "dwEnableAntispam"};
        for (int i = 0; i < 12; ++i) EXPECT_EQ(TextAt(items[i], {"name"}), names[i]);
        EXPECT_EQ(TextAt(items[0], {"value", "data"}), "-1");
        EXPECT_EQ(TextAt(items[1], {"value", "data"}), "true");  // the byte 2
        // TextAt is given the node element itself, which holds only items and no text of its own;
        // the values inside are checked in the raw text below.
        EXPECT_EQ(TextAt(items[5], {"value", "data", "node"}), "");
        EXPECT_EQ(ChildElements(items[6]->LastChild()).size(), 0u);  // empty UpdaterSource: no data
        EXPECT_NE(requests[2].body.find("<item><name>ScanScheduler</name><value><data xsi:type=\"param:params\"><node>"
                                        "<item><name>dwSchedulerType</name><value><data xsi:type=\"xsd:int\">1</data>"
                                        "</value></item>"),
                  std::string::npos);
        EXPECT_NE(requests[2].body.find("<data xsi:type=\"trelnix:CmdParAndHash\"><hash xsi:type=\"xsd:base64Binary\">"),
                  std::string::npos);
    }

    // CMD_SET_SETTINGS answers the digest of the settings after the change ...
    AgentSettings changed = start.settings;
    changed.dwScanRTSMode = 0xFFFFFFFFu;
    changed.dwScanExe = 0;
    changed.dwVirusFoundAction = 3;
    changed.dwScanArchives = 1;
    changed.dwTryDesinfect = 1;
    changed.ScanScheduler = {2, 5, 720};
    SetText(changed.UpdaterSource, u"http://upd.example/bases/\u00e4");
    changed.dwRBSyncPeriod = 60;
    changed.UpdateScheduler = {4, 5, 90};
    changed.dwSMSMMSUseContactList = 1;
    changed.dwSMSMMSBlockUndefinedSender = 0;
    changed.dwEnableAntispam = 0;  // "yes" has no digits
    // Taken while dwRBSyncPeriod is still 60. Both this answer and the later settings answer must
    // carry this value, so the calculation may not move below the change to 120.
    uint32_t changedDigest = ZlibDigest(&changed, sizeof changed);
    EXPECT_EQ(TextAt(CParsedBody(requests[3].body).Body("trelnix:PutResult"), {"result", "data", "hash"}),
              DigestText(changedDigest));
    EXPECT_NE(requests[3].body.find("<result><code>2</code><data xsi:type=\"trelnix:CmdHash\">"), std::string::npos);
    // ... CMD_SET_POLICY the CRC of the new mask: keys named, whatever their values' types ...
    DWORD newMask = 0x2 | 0x40 | 0x400 | 0x800;
    // The mask is digested as the four bytes of the DWORD in memory, not as text.
    EXPECT_EQ(TextAt(CParsedBody(requests[4].body).Body("trelnix:PutResult"), {"result", "data", "hash"}),
              DigestText(ZlibDigest(&newMask, 4)));
    // The policy both names the key in the mask and brings a new value: the period goes from 60 to
    // 120, which the next answer sends and the host reads back at the end.
    changed.dwRBSyncPeriod = 120;
    // ... and a later CMD_GET_SETTINGS still the digest from before the policy changed a value.
    EXPECT_EQ(TextAt(CParsedBody(requests[5].body).Body("trelnix:PutResult"), {"result", "data", "hash"}),
              DigestText(changedDigest));
    EXPECT_NE(requests[5].body.find("<name>dwRBSyncPeriod</name><value><data xsi:type=\"xsd:int\">120</data>"),
              std::string::npos);
    // The last letter was set as U+00E4 and travels as the two UTF-8 bytes C3 A4.
    EXPECT_NE(requests[5].body.find("<data xsi:type=\"xsd:wstring\">http://upd.example/bases/\xC3\xA4</data>"),
              std::string::npos);

    // CMD_SET_SUBSCRIPTIONS: whole names, the leading blank included, case counted.
    SubscriptionFlags newSubs = {};
    // These types set five of the 25 flag bytes. Type 0 stays clear, which is why event 2 is held
    // back in the upload.
    for (int type : {1, 4, 7, 9, 17}) newSubs.types[type] = 1;
    EXPECT_EQ(TextAt(CParsedBody(requests[6].body).Body("trelnix:PutResult"), {"result", "data", "hash"}),
              DigestText(ZlibDigest(newSubs.types, 25)));

    // CMD_GET_APP_INFO and CMD_GET_APP_STATE.
    EXPECT_NE(requests[7].body.find(
                  "<result><code>5</code><data xsi:type=\"trelnix:CmdAppInfo\"><hash xsi:type=\"xsd:base64Binary\">" +
                  DigestText(infoDigest) +
                  "</hash><prodInfo><product-name>ZTMOBILE</product-name><product-version>1.0.0.0</product-version>"
                  "<installTime>2020-09-13T12:26:40Z</installTime><dn>ZEP Mobile</dn><prodVersion>7.0.11</prodVersion>"
                  "</prodInfo><devInfo><presumedName>Pocket-1</presumedName><presumedGroup>Sales</presumedGroup>"
                  "<os-type>3</os-type><os-ver-major>-1</os-ver-major><os-ver-minor>2</os-ver-minor>"
                  "<os-manufacturer>Maker &amp; Co</os-manufacturer><os-name>CE</os-name><os-ver>5.2.1</os-ver>"
                  "<memory>67108864</memory><processor-family>ARM</processor-family>"
                  "<system-name>Pocket-1</system-name><system-type>PocketPC</system-type></devInfo></data></result>"),
              std::string::npos);
    EXPECT_NE(requests[8].body.find("<result><code>6</code><data xsi:type=\"trelnix:CmdAppState\">"
                                    "<hash xsi:type=\"xsd:base64Binary\">" + DigestText(stateDigest) +
                                    "</hash><stateApp>1</stateApp><stateRTP>2</stateRTP>"
                                    "<lastFullScan>2023-11-14T22:13:20Z</lastFullScan>"
                                    "<basesRecords>4711</basesRecords></data></result>"),
              std::string::npos);

    // Events in batches of 10, 10 and 5, each committed once the server took it; nothing
    // committed that was not sent.
    std::vector<size_t> batchSizes;
    // Requests 9 to 11 are the three uploads; the last child of PutEvents holds the events.
    for (int i = 9; i <= 11; ++i)
        batchSizes.push_back(
            ChildElements(CParsedBody(requests[i].body).Body("trelnix:PutEvents")->LastChild()).size());
    EXPECT_EQ(batchSizes, (std::vector<size_t>{10, 10, 5}));
    // A commit goes up to the last event sent, counting the skipped ones before it. The first
    // batch is 1, 3, 5 and 6 to 12, the second 13 to 22, the third 23 to 26 and 28, hence 12, 22
    // and 28.
    EXPECT_EQ(source.commits, (std::vector<size_t>{12, 22, 28}));
    // Only the test's own reference is left once the session has ended.
    EXPECT_EQ(source.refs, 1);

    // Kept in a named variable because the item pointers below lead into its tree.
    CParsedBody firstBatch(requests[9].body);
    auto items = ChildElements(firstBatch.Body("trelnix:PutEvents")->LastChild());
    const XmlNode* virus = items[0];
    // An event's id is its number and its time with a blank between, which also explains the bare
    // "5 " of the event without a time.
    EXPECT_EQ(TextAt(virus, {"eventId"}), "1 2023-11-14T22:13:20Z");
    EXPECT_EQ(TextAt(virus, {"body", "severity"}), "4");
    EXPECT_EQ(TextAt(virus, {"body", "event-type"}), "GNRL_EV_VIRUS_FOUND");
    EXPECT_EQ(TextAt(virus, {"body", "locid"}), "1004");
    EXPECT_EQ(TextAt(virus, {"body", "rise-time-ms"}), "0");
    EXPECT_EQ(TextAt(virus, {"body", "descr"}), "descr 1");
    // Parameters do not keep their positions: for this type the path, first in the event, fills
    // both par2 and par6, the second goes to par5 and the third to par8, while par7 is the
    // device's name. TextAt returns the word in angle brackets for an element that is not there.
    EXPECT_EQ(TextAt(virus, {"body", "par2"}), "\\My Documents\\a.exe");
    EXPECT_EQ(TextAt(virus, {"body", "par6"}), "\\My Documents\\a.exe");
    EXPECT_EQ(TextAt(virus, {"body", "par5"}), "AV-Test-File");
    EXPECT_EQ(TextAt(virus, {"body", "par7"}), "Pocket-1");
    EXPECT_EQ(TextAt(virus, {"body", "par8"}), "60");
    EXPECT_EQ(TextAt(virus, {"body", "par1"}), "<missing>");
    EXPECT_NE(requests[9].body.find("<event-type-display-name>shown &lt;1&gt;</event-type-display-name>"),
              std::string::npos);
    const XmlNode* cannotDelete = items[1];
    EXPECT_EQ(TextAt(cannotDelete, {"eventId"}), "3 2023-11-14T22:13:20Z");
    // This type passes its four parameters on in their own order, so nothing follows par4.
    EXPECT_EQ(TextAt(cannotDelete, {"body", "par4"}), "p4");
    EXPECT_EQ(TextAt(cannotDelete, {"body", "par5"}), "<missing>");
    const XmlNode* noTime = items[2];
    EXPECT_EQ(TextAt(noTime, {"eventId"}), "5 ");
    // A zero time leaves out the whole element instead of sending 1970.
    EXPECT_EQ(TextAt(noTime, {"body", "rise-time"}), "<missing>");
    // The leading blank belongs to the type's name as it is sent, and subscriptions are matched
    // with it.
    EXPECT_EQ(TextAt(noTime, {"body", "event-type"}), " QR_EV_UPDATE_RESULT");

    // What the host reads back.
    EXPECT_EQ(std::memcmp(&settings, &changed, sizeof settings), 0);
    EXPECT_EQ(mask, newMask);
    EXPECT_EQ(std::memcmp(&subs, &newSubs, sizeof subs), 0);
}

// The final status is a promise to the host: by the time it can be seen, the event source, the
// connection and the transport have been given back. The checks therefore come right after
// WaitFinal, without a wait and before stopConnection.
TEST_F(AgentSessionTest, FinalStatusComesAfterTheSessionLetGoOfEverything) {
    CFakeEventSource source({{1, 7, 1, {u"x"}}});
    ConnectionParams params = MakeParams();
    params.eventSource = source.Token();
    // The same source serves both rounds and offers its event again, so each round sends the same
    // four requests, PutEvents among them.
    for (int round = 0; round < 2; ++round) {
        // The next session starts the moment the previous one is final: it must find the
        // transport its own and number its messages from 1.
        CAdminServer server({""});
        AgentSession* session = Start(server.Url(), params);
        ASSERT_NE(session, nullptr);
        ASSERT_EQ(WaitFinal(session), 13);
        EXPECT_EQ(source.refs, 1) << "the session still held the event source";
        EXPECT_EQ(zep::GetConnMgrRecordForTest().openConnections, baseline_) << "the connection was still open";
        // The thread has nothing left to do at this point, so letting go without a wait is enough.
        stopConnection(session, FALSE);
        ASSERT_EQ(server.Kinds().size(), 4u);
        EXPECT_NE(server.Requests()[0].body.find("<MessageId xsi:type=\"xsd:int\">1</MessageId>"), std::string::npos);
    }
}

// One row of the table below. When kind is empty and reply is null, the server answers normally
// from the list of commands.
struct OutcomeCase {
    const char* name;
    std::vector<std::string> commands;
    // Replaces the answer to the request of this kind (the first one), or none.
    std::string kind;
    // Called when the request arrives, so the row carries a recipe for the answer and not the
    // answer itself.
    std::function<Reply()> reply;
    int status;
    // The requests expected in order. For a normal end PutEvents is left out here, because the
    // test strips it from what the server saw.
    std::vector<std::string> kinds;
};

// A bare envelope without header or namespace declarations; it is accepted because the prefixes
// are matched as literal text.
std::string Envelope(const std::string& inner) {
    return "<SOAP-ENV:Envelope><SOAP-ENV:Body>" + inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The rows differ in where a session stops: a bad login ends after one request, a bad Heartbeat
// after two, and both give -1. A SessionEnd that fails no longer counts, since the work is done by
// then.
TEST_F(AgentSessionTest, EveryOutcomeOfASession) {
    const std::vector<std::string> loginOnly = {"SessionBegin"};
    const std::vector<std::string> toHeartbeat = {"SessionBegin", "Heartbeat"};
    const std::vector<std::string> plainEnd = {"SessionBegin", "Heartbeat", "SessionEnd"};
    const std::string beginOk = AgentFixture("session_begin_response.xml");
    std::string bigAnswer = beginOk;
    // The filler goes inside the session id, 5 times 1048576 characters, so the answer stays
    // well-formed and only its size can make the login fail.
    bigAnswer.insert(bigAnswer.find("</szSessionId>"), std::string(5u << 20, 'x'));
    // In the row with the zero byte, one zero and 1023 filler characters make exactly 1024, so the
    // real answer starts with the next piece and survives whole. One character more or less would
    // leave filler in front of it or cut its beginning.
    std::vector<OutcomeCase> cases = {
        {"heartbeat code 0", {Code(0)}, "", nullptr, 13, plainEnd},
        {"heartbeat without a command", {}, "Heartbeat",
         [] { return Reply::Ok(Envelope("<trelnix:HeartbeatResponse/>")); }, 13, plainEnd},
        {"login refused with an error code", {}, "SessionBegin",
         [] { return Reply::Ok(Envelope("<trelnix:SessionBeginResponse><szSessionId>s</szSessionId>"
                                        "<oError><code>3</code></oError></trelnix:SessionBeginResponse>")); },
         -1, loginOnly},
        {"login without a session id", {}, "SessionBegin",
         [] { return Reply::Ok(Envelope("<trelnix:SessionBeginResponse><szSessionId></szSessionId>"
                                        "</trelnix:SessionBeginResponse>")); },
         -1, loginOnly},
        {"error without a code counts as none", {}, "SessionBegin",
         [] { return Reply::Ok(Envelope("<trelnix:SessionBeginResponse><szSessionId>s</szSessionId>"
                                        "<oError><message>m</message></oError></trelnix:SessionBeginResponse>")); },
         13, plainEnd},
        {"garbage answer", {}, "SessionBegin", [] { return Reply::Ok("\x01\x02 not xml <<<"); }, -1, loginOnly},
        {"empty answer", {}, "Heartbeat", [] { return Reply::Ok(""); }, -1, toHeartbeat},
        {"wrong answer name", {}, "Heartbeat",
         [] { return Reply::Ok(Envelope("<trelnix:SessionBeginResponse/>")); }, -1, toHeartbeat},
        {"another envelope prefix", {}, "SessionBegin",
         [] { return Reply::Ok("<soap:Envelope><SOAP-ENV:Body><trelnix:SessionBeginResponse><szSessionId>s"
                               "</szSessionId></trelnix:SessionBeginResponse></SOAP-ENV:Body></soap:Envelope>"); },
         -1, loginOnly},
        {"the first of two bodies counts", {}, "SessionBegin",
         [] { return Reply::Ok("<SOAP-ENV:Envelope><SOAP-ENV:Body/><SOAP-ENV:Body><trelnix:SessionBeginResponse>"
                               "<szSessionId>s</szSessionId></trelnix:SessionBeginResponse></SOAP-ENV:Body>"
                               "</SOAP-ENV:Envelope>"); },
         -1, loginOnly},
        {"cut answer", {}, "SessionBegin", [beginOk] { return Reply::CutShort(beginOk.substr(0, 100), beginOk.size()); },
         -1, loginOnly},
        {"oversized answer", {}, "SessionBegin", [bigAnswer] { return Reply::Ok(bigAnswer); }, -1, loginOnly},
        {"answer in chunks of any size", {}, "SessionBegin",
         [beginOk] { return Reply::Chunked(beginOk, 7); }, 13, plainEnd},
        {"status 404", {}, "Heartbeat", [] { return Reply::Status(404, "Not Found"); }, -1, toHeartbeat},
        {"a zero byte cuts its piece", {}, "SessionBegin",
         [beginOk] {
             // The rest of the first 1024-byte piece is dropped after the zero byte.
             return Reply::Ok(std::string("\0", 1) + std::string(1023, '<') + beginOk);
         },
         13, plainEnd},
        {"unknown command code", {Code(9)}, "", nullptr, -1, toHeartbeat},
        {"put result fails on the transport", {Code(1), Code(5)}, "PutResult",
         [] { return Reply::CutShort("<SOAP", 100); }, -1, {"SessionBegin", "Heartbeat", "PutResult"}},
        {"SessionEnd failing still ends normally", {}, "SessionEnd", [] { return Reply::Ok("junk"); }, 13, plainEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAdminServer server(c.commands);
        // An empty function marks the rows that need no replaced answer.
        if (c.reply) {
            std::string kind = c.kind;
            auto reply = c.reply;
            // Shared because the override is copied into the server and must see the same flag on
            // each call.
            auto done = std::make_shared<std::atomic<bool>>(false);
            server.SetOverride([kind, reply, done](const AdminRequest& request, int) -> std::optional<Reply> {
                // The kind is tested first, so requests of other kinds do not use up the flag;
                // exchange then lets exactly one request through to the replaced answer, and later
                // ones get the normal one.
                if (request.kind != kind || done->exchange(true)) return std::nullopt;
                return reply();
            });
        }
        // The subscribed event is there in each row, so a failed session can be seen not to touch
        // it: no commit, and the reference given back.
        CFakeEventSource source({{1, 1, 1, {u"x"}}});
        ConnectionParams params = MakeParams();
        params.eventSource = source.Token();
        EXPECT_EQ(Run(server, params), c.status);
        auto kinds = server.Kinds();
        // A normal end uploads the subscribed event before SessionEnd.
        if (c.status == 13) kinds.erase(std::remove(kinds.begin(), kinds.end(), "PutEvents"), kinds.end());
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(source.refs, 1);
        if (c.status != 13) {
            EXPECT_TRUE(source.commits.empty());
        }
    }
}

// Starting succeeds even when nobody answers, because the connection is made on the session's own
// thread; the failure shows only in the final status.
TEST_F(AgentSessionTest, UnreachableServerFails) {
    std::string url;
    {
        // The server exists just long enough to yield an address, and nothing listens there once
        // the block ends.
        CAdminServer gone({});
        url = gone.Url();
    }
    ConnectionParams params = MakeParams();
    params.flags = CONNECT_NO_EVENT_SOURCE;
    AgentSession* session = Start(url, params);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(WaitFinal(session), -1);
    stopConnection(session, TRUE);
}

// 25 events would make three batches. The codes accept the first and refuse the second, so the
// third is never sent and only 10 is committed. The session still goes on to SessionEnd and ends
// with 13.
TEST_F(AgentSessionTest, EventBatchesStopAtTheFirstRefusal) {
    std::vector<FakeEvent> events;
    for (DWORD n = 1; n <= 25; ++n) events.push_back({n, 1, 1, {u"p"}});
    CFakeEventSource source(events);
    // The single empty command answers the Heartbeat, so the session goes straight to its events.
    CAdminServer server({""});
    server.SetEventCodes({0, 5});
    ConnectionParams params = MakeParams();
    params.eventSource = source.Token();
    EXPECT_EQ(Run(server, params), 13);
    EXPECT_EQ(server.Kinds(),
              (std::vector<std::string>{"SessionBegin", "Heartbeat", "PutEvents", "PutEvents", "SessionEnd"}));
    EXPECT_EQ(source.commits, (std::vector<size_t>{10}));

    // An answer by another name is not an acceptance either.
    CFakeEventSource again(events);
    CAdminServer renamed({""});
    renamed.SetOverride([](const AdminRequest& request, int) -> std::optional<Reply> {
        if (request.kind != "PutEvents") return std::nullopt;
        // The code is 0 and the body well-formed, so the name alone makes this answer fail.
        return Reply::Ok(Envelope("<trelnix:PutEventsResponse><oError><code>0</code></oError>"
                                  "</trelnix:PutEventsResponse>"));
    });
    params.eventSource = again.Token();
    EXPECT_EQ(Run(renamed, params), 13);
    // Nothing is committed, so the events remain with the source.
    EXPECT_TRUE(again.commits.empty());
}

// An event needs both a set flag and a row for its type. Type 30 lies beyond the 25 flags
// altogether, so the lookup must check the range before reading one. With nothing left to send
// there is no PutEvents at all, not an empty one.
TEST_F(AgentSessionTest, EventsThatAreNotSubscribedAreNeverSent) {
    // Every byte set, 18 included, but types 5, 6 and 18 have no row.
    std::vector<FakeEvent> events = {{1, 5, 1, {}}, {2, 18, 1, {u"1"}}, {3, 6, 1, {}}, {4, 30, 1, {}}};
    CFakeEventSource source(events);
    CAdminServer server({""});
    ConnectionParams params = MakeParams();
    std::memset(params.subscriptions.types, 1, 25);
    params.eventSource = source.Token();
    EXPECT_EQ(Run(server, params), 13);
    EXPECT_EQ(server.Kinds(), (std::vector<std::string>{"SessionBegin", "Heartbeat", "SessionEnd"}));
    EXPECT_TRUE(source.commits.empty());

    // Exactly ten: one batch, one commit.
    std::vector<FakeEvent> ten;
    // An event of type 15 is sent even without parameters. Ten of them fill one batch exactly, and
    // no empty second batch may follow.
    for (DWORD n = 1; n <= 10; ++n) ten.push_back({n, 15, 1, {}});
    CFakeEventSource tenSource(ten);
    CAdminServer tenServer({""});
    params.eventSource = tenSource.Token();
    EXPECT_EQ(Run(tenServer, params), 13);
    EXPECT_EQ(tenServer.Kinds(),
              (std::vector<std::string>{"SessionBegin", "Heartbeat", "PutEvents", "SessionEnd"}));
    EXPECT_EQ(tenSource.commits, (std::vector<size_t>{10}));
}

// Missing arguments are refused before a session exists, and the calls on a null session answer
// with their own failure value: -1 for the status, 0 for stopping and for results.
TEST_F(AgentSessionTest, FlagsAndArguments) {
    CAdminServer server({""});
    ConnectionParams params = MakeParams();
    EXPECT_EQ(startConnection(nullptr, u"d", u"p", &params), nullptr);
    EXPECT_EQ(startConnection(u"http://x", nullptr, u"p", &params), nullptr);
    EXPECT_EQ(startConnection(u"http://x", u"d", nullptr, &params), nullptr);
    EXPECT_EQ(startConnection(u"http://x", u"d", u"p", nullptr), nullptr);
    EXPECT_EQ(getConnectionStatus(nullptr), -1);
    EXPECT_EQ(stopConnection(nullptr, TRUE), 0);
    AgentSettings settings;
    EXPECT_EQ(getConnectionResult(nullptr, &settings, nullptr, nullptr), 0);
    // A token the process never registered is refused, never taken for an object.
    params.eventSource = 0x7777;
    EXPECT_EQ(Start(server.Url(), params), nullptr);

    // CONNECT_NO_EVENT_SOURCE with a token: the source is never touched.
    CFakeEventSource source({{1, 1, 1, {u"x"}}});
    params.eventSource = source.Token();
    // Each flag makes the session ignore a part of the parameters that is nevertheless filled in,
    // so the checks below look for the empty value and not for the given one.
    params.flags = CONNECT_NO_SUBSCRIPTIONS | CONNECT_NO_POLICY | CONNECT_NO_EVENT_SOURCE;
    AgentSession* session = Start(server.Url(), params);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(WaitFinal(session), 13);
    // Not a single call reached the source, though its token was valid.
    EXPECT_EQ(source.calls, 0);
    EXPECT_EQ(source.refs, 1);
    // Mask and subscriptions are preset to values that cannot be right, so the zeros found
    // afterwards must have been written by the call.
    DWORD mask = 99;
    SubscriptionFlags subs;
    std::memset(&subs, 0xEE, sizeof subs);
    EXPECT_EQ(getConnectionResult(session, &settings, &mask, &subs), 1);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(std::count(subs.types, subs.types + 25, 0), 25);
    // No command changed anything, so the host gets back the bytes it passed in.
    EXPECT_EQ(std::memcmp(&settings, &params.settings, sizeof settings), 0);
    // Mask and subscriptions are optional outputs and may be null.
    EXPECT_EQ(getConnectionResult(session, &settings, nullptr, nullptr), 1);
    stopConnection(session, TRUE);
    // The flags' digests: nothing subscribed, no policy.
    std::string heartbeat = server.Requests()[1].body;
    EXPECT_NE(heartbeat.find("<hash-pol xsi:type=\"xsd:base64Binary\">AAAAAA==</hash-pol>"), std::string::npos);
    // The expected digest covers 25 zero bytes, so the subscriptions in the parameters did not
    // reach it.
    SubscriptionFlags none = {};
    EXPECT_NE(heartbeat.find(DigestText(ZlibDigest(none.types, 25))), std::string::npos);
}

// In element text the ampersand and the angle brackets are replaced, while a double quote stays as
// it is. Device id and password take the same path.
TEST_F(AgentSessionTest, TextsAreSentEscaped) {
    CAdminServer server({""});
    ConnectionParams params = MakeParams();
    params.flags = CONNECT_NO_EVENT_SOURCE;
    AgentSession* session = Start(server.Url(), params, u"dev&1<x>", u"p\"w&");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(WaitFinal(session), 13);
    stopConnection(session, TRUE);
    EXPECT_NE(server.Requests()[0].body.find("<szDeviceId>dev&amp;1&lt;x&gt;</szDeviceId><szPassword>p\"w&amp;</szPassword>"),
              std::string::npos);
}

// A stop is noticed between exchanges, not during one: the Heartbeat is answered in full, but its
// command brings no PutResult, and neither events nor SessionEnd follow.
TEST_F(AgentSessionTest, StopWithWaitEndsBeforeTheNextCommand) {
    CAdminServer server({Code(1)});
    std::atomic<bool> inHeartbeat{false};
    server.SetOverride([&](const AdminRequest& request, int) -> std::optional<Reply> {
        if (request.kind == "Heartbeat") {
            inHeartbeat = true;
            // Holds the answer back for 300 ms so that the stop arrives while the Heartbeat is
            // still open; the status 3 checked below confirms it.
            Sleep(300);
        }
        return std::nullopt;
    });
    CFakeEventSource source({{1, 1, 1, {u"x"}}});
    ConnectionParams params = MakeParams();
    params.eventSource = source.Token();
    AgentSession* session = Start(server.Url(), params);
    ASSERT_NE(session, nullptr);
    while (!inHeartbeat) Sleep(5);
    EXPECT_EQ(getConnectionStatus(session), 3);
    // With TRUE the call returns only after the thread has ended, so the checks that follow need
    // no polling.
    EXPECT_EQ(stopConnection(session, TRUE), 1);
    // The exchange ran to its end, its command was not carried out, and nothing is held.
    EXPECT_EQ(server.Kinds(), (std::vector<std::string>{"SessionBegin", "Heartbeat"}));
    EXPECT_EQ(source.refs, 1);
    EXPECT_EQ(zep::GetConnMgrRecordForTest().openConnections, baseline_);
}

// The host gives up its reference while the login is still open. From then on only the thread
// keeps the session alive, and it has to finish the exchange and clean up alone.
TEST_F(AgentSessionTest, StopWithoutWaitLeavesTheSessionToItsThread) {
    CFakeEventSource source({{1, 1, 1, {u"x"}}});
    ConnectionParams params = MakeParams();
    params.eventSource = source.Token();
    // Repeated, because the order in which host and thread let go can differ from run to run; the
    // event source is the same throughout and must be back at one reference after each round.
    for (int round = 0; round < 20; ++round) {
        CAdminServer server({Code(1)});
        // The login is answered only once the host has let go of the session.
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        // Holds the login for up to 5 seconds until the flag is set; the limit keeps the server
        // from hanging if the test stops early. The flag is shared so that it outlives this
        // round's scope if the server still needs it.
        server.SetOverride([stopped](const AdminRequest& request, int) -> std::optional<Reply> {
            for (int i = 0; i < 500 && request.kind == "SessionBegin" && !*stopped; ++i) Sleep(10);
            return std::nullopt;
        });
        AgentSession* session = Start(server.Url(), params);
        ASSERT_NE(session, nullptr);
        int status = getConnectionStatus(session);
        // The login has not been answered yet, so the session can be no further than 2.
        EXPECT_TRUE(status >= 0 && status <= 2) << status;
        // The last use of the session pointer: after this call the thread may free the session at
        // any moment, so what follows looks only at the source, the server and the connection
        // record.
        EXPECT_EQ(stopConnection(session, FALSE), 1);
        *stopped = true;
        // The thread runs on its own reference and lets go of everything at its end.
        for (int i = 0; i < 500 && source.refs != 1; ++i) Sleep(10);
        EXPECT_EQ(source.refs, 1);
        // The Heartbeat's exchange still runs; its command does not.
        EXPECT_EQ(server.Kinds(), (std::vector<std::string>{"SessionBegin", "Heartbeat"}));
        // Waits up to a second for the connection to be given back, so that the next round starts
        // from the baseline.
        for (int i = 0; i < 100 && zep::GetConnMgrRecordForTest().openConnections != baseline_; ++i) Sleep(10);
    }
}

// The same sequence over TLS: one command, one result, one event, and then a second server whose
// certificate does not chain to the added authority.
TEST_F(AgentSessionTest, HttpsSession) {
    auto folder = std::filesystem::path(device_.Root()) / "certs";
    std::filesystem::create_directories(folder);
    zep::testing::TestCertificates certs;
    ASSERT_TRUE(zep::testing::MakeTestCertificates(folder.string(), &certs));
    // These settings apply to the whole process. A copy is changed and the original kept to be put
    // back at the end.
    auto saved = zep::GetInternetSettings();
    auto settings = saved;
    // Only the test authority is added, so the first server's certificate can be verified while
    // the second one's cannot.
    settings.extraCaFile = certs.caFile;
    zep::SetInternetSettings(settings);

    // Code 6 comes with the Heartbeat and the empty entry with the answer to its PutResult, after
    // which the event is uploaded.
    CAdminServer server({Code(6), ""}, true, certs.trusted.certFile, certs.trusted.keyFile);
    ASSERT_TRUE(server.Running());
    CFakeEventSource source({{1, 1, 1, {u"x"}}});
    ConnectionParams params = MakeParams();
    params.eventSource = source.Token();
    EXPECT_EQ(Run(server, params), 13);
    EXPECT_EQ(server.Kinds(), (std::vector<std::string>{"SessionBegin", "Heartbeat", "PutResult", "PutEvents",
                                                        "SessionEnd"}));
    EXPECT_EQ(source.commits, (std::vector<size_t>{1}));

    // A server the agent cannot trust gets no login.
    CAdminServer untrusted({""}, true, certs.untrusted.certFile, certs.untrusted.keyFile);
    // The second session needs no events, since it must not get past the handshake.
    params.flags = CONNECT_NO_EVENT_SOURCE;
    EXPECT_EQ(Run(untrusted, params), -1);
    // No request arrived at all, so the device id and password were not sent before the
    // certificate was checked.
    EXPECT_TRUE(untrusted.Requests().empty());
    // Puts the former settings back for tests that run later in the same process.
    zep::SetInternetSettings(saved);
}

}  // namespace
