// The updater's HTTP connection against servers on 127.0.0.1: the request sequence (access
// types, passes, reuse), status handling and saving bodies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "loopback_server.h"
#include "test_certificates.h"
#include "tls_server.h"
#include "zep/connmgr.h"
#include "zep/libnet/connection.h"
#include "zep/libnet/ref_ptr.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"
#include "zep/wininet.h"

namespace {

using zep::libnet::IConnection;
using zep::libnet::IResponseStream;
using zep::libnet::openConnection;
using zep::libnet::RefPtr;
using zep::testing::CLoopbackServer;
using zep::testing::RecordedRequest;
using zep::testing::Reply;

// 0x80070000 marks a Win32 error; the low half, 0x139F, is 5023, the code the connection reports
// for a status other than 200.
constexpr HRESULT kStatusNot200 = static_cast<HRESULT>(0x8007139F);
// The low half, 0x4C7, is 1223, ERROR_CANCELLED.
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7);

// Widens byte by byte, which is right for ASCII only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Letters that alternate between A and N and move on by one every 97 bytes: index 0 gives A, 1
// gives N, 97 gives O and 98 gives B. The text repeats only after 2522 bytes, so a lost or swapped
// 1024-byte piece shows up in a comparison.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('A' + (i * 13 + i / 97) % 26);
    return s;
}

// A file that cannot be opened reads as an empty string, so for an empty body it is the result of
// SaveToFile that proves success.
std::string HostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// put() receives the reference that openConnection hands out, so no extra AddRef is needed. The
// connection is returned also when the link failed; result tells the two apart.
RefPtr<IConnection> Open(const std::string& url, HRESULT* result = nullptr) {
    RefPtr<IConnection> connection;
    HRESULT hr = openConnection(Wide(url).c_str(), connection.put(), nullptr);
    if (result) *result = hr;
    return connection;
}

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The preconfigured access type takes its proxy from the environment. A proxy set on the
        // host would answer or change the requests that these tests count.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        // The settings outlive a test, so each test may change them freely and TearDown puts them
        // back.
        saved_ = zep::GetInternetSettings();
        zep::SetConnMgrResultForTest(S_OK);
    }
    void TearDown() override {
        zep::SetInternetSettings(saved_);
        zep::SetConnMgrResultForTest(S_OK);
    }
    // Gives the device paths a folder on the host: a file saved as \saved.bin is found at
    // Host("saved.bin").
    zep::testing::TempDevice device_;
    zep::InternetSettings saved_;
};

TEST_F(ConnectionTest, OpenAsksTheConnectionManagerAndReleasesTheLinkWithTheLastReference) {
    RefPtr<IConnection> none;
    EXPECT_EQ(openConnection(nullptr, none.put(), nullptr), E_INVALIDARG);
    EXPECT_EQ(openConnection(u"http://127.0.0.1", nullptr, nullptr), E_INVALIDARG);

    // Links are compared with this starting count, so the test does not depend on the count being
    // zero.
    int before = zep::GetConnMgrRecordForTest().openConnections;
    HRESULT result = E_FAIL;
    {
        // Opening contacts no server, so nothing has to listen on port 1.
        RefPtr<IConnection> connection = Open("http://127.0.0.1:1", &result);
        EXPECT_EQ(result, S_OK);
        auto record = zep::GetConnMgrRecordForTest();
        EXPECT_EQ(record.lastInfo.cbSize, sizeof(CONNMGR_CONNECTIONINFO));
        EXPECT_EQ(record.lastInfo.dwParams, CONNMGR_PARAM_GUIDDESTNET);
        // 13 is 1 + 4 + 8, the flags for HTTP, SOCKS4 and SOCKS5 proxies.
        EXPECT_EQ(record.lastInfo.dwFlags, 13u);
        EXPECT_EQ(record.lastInfo.dwPriority, 0x80u);
        EXPECT_FALSE(record.lastInfo.bExclusive);
        EXPECT_FALSE(record.lastInfo.bDisabled);
        EXPECT_TRUE(record.lastInfo.guidDestNet == zep::IID_DestNetInternet);
        EXPECT_EQ(record.lastTimeoutMs, 60000u);
        EXPECT_EQ(record.openConnections, before + 1);
        RefPtr<IConnection> second(connection.get());  // a second reference keeps it alive
        // The count drops from 2 to 1, so the object and its link stay until second goes out of
        // scope at the end of the block.
        connection.reset();
        EXPECT_EQ(zep::GetConnMgrRecordForTest().openConnections, before + 1);
    }
    EXPECT_EQ(zep::GetConnMgrRecordForTest().openConnections, before);

    zep::SetConnMgrResultForTest(E_ABORT);
    RefPtr<IConnection> aborted = Open("http://127.0.0.1:1", &result);
    EXPECT_EQ(result, E_ABORT);
    EXPECT_TRUE(aborted);  // stored also after a failure; the caller releases it
}

TEST_F(ConnectionTest, UrlsThatCannotBeConnectedAreInvalidArguments) {
    CLoopbackServer server([](const RecordedRequest&, int) { return Reply::Ok("ok"); });
    // In order: an unknown scheme, no scheme, a scheme in capitals, an empty port, port 0, a port
    // above 65535 and a port that is not a number. Cut to 16 bits, 70000 would be port 4464.
    for (const char* url : {"ftp://127.0.0.1", "127.0.0.1", "HTTP://127.0.0.1", "http://127.0.0.1:",
                            "http://127.0.0.1:0", "http://127.0.0.1:70000", "http://127.0.0.1:x"}) {
        // Opening does not parse the URL, so the error appears only at the first request.
        RefPtr<IConnection> connection = Open(url);
        // A pointer that is not NULL beforehand shows that a failing Get really clears it.
        IResponseStream* stream = reinterpret_cast<IResponseStream*>(1);
        EXPECT_EQ(connection->Get(u"/", &stream), E_INVALIDARG) << url;
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(connection->GetResponse(), nullptr);
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ConnectionTest, GetConnectsToThePortOfTheUrlAndSendsExactlyTheRequest) {
    CLoopbackServer server([](const RecordedRequest&, int) { return Reply::Ok("hello"); });
    // The path in the URL must not reach the server; the request line below holds only the path
    // given to Get.
    RefPtr<IConnection> connection = Open(server.Url() + "/ignored/path");
    IResponseStream* stream = nullptr;
    ASSERT_EQ(connection->Get(u"/index/mobile.xml", &stream), S_OK);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream, connection->GetResponse());
    EXPECT_EQ(stream->GetSize(), -1);
    char buffer[16] = {};
    int read = 0;
    // A length of 0 is refused before any read, so the body is still complete for the next call.
    EXPECT_FALSE(stream->Read(buffer, 0, &read));
    ASSERT_TRUE(stream->Read(buffer, sizeof buffer, &read));
    EXPECT_EQ(std::string(buffer, read), "hello");
    // The five bytes are used up: a read at the end succeeds, and the count pointer may be NULL.
    ASSERT_TRUE(stream->Read(buffer, sizeof buffer, nullptr));

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The whole head is compared, so a header added by the client, or a change in their order,
    // fails here.
    EXPECT_EQ(requests[0].head, "GET /index/mobile.xml HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(server.Port()) +
                                    "\r\nUser-Agent: ZEP Mobile 2.0\r\n\r\n");
}

TEST_F(ConnectionTest, PostSendsTheBodyToTheRootWithoutContentType) {
    CLoopbackServer server([](const RecordedRequest&, int) { return Reply::Ok("answer"); });
    RefPtr<IConnection> connection = Open(server.Url());
    // 10 + 3000 + 11 characters, so the expected Content-Length is 3021.
    std::string body = "<Envelope>" + Pattern(3000) + "</Envelope>";
    IResponseStream* stream = nullptr;
    // A NULL path is sent as a single slash.
    ASSERT_EQ(connection->Post(nullptr, body.data(), static_cast<int>(body.size()), &stream), S_OK);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head, "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                                    "\r\nUser-Agent: ZEP Mobile 2.0\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_EQ(requests[0].body, body);
}

TEST_F(ConnectionTest, FailedAnswersAreRetriedByPassAndAccessTypeOnlyOnTheFirstRequest) {
    struct Case {
        const char* name;
        Reply reply;
        HRESULT result;
    } cases[] = {
        {"404", Reply::Status(404, "Not Found", "none"), kStatusNot200},
        {"500", Reply::Status(500, "Server Error"), kStatusNot200},
        {"401", Reply::Status(401, "Unauthorized"), kCancelled},
        {"407", Reply::Status(407, "Proxy Authentication Required"), kCancelled},
    };
    for (const auto& c : cases) {
        CLoopbackServer server([&](const RecordedRequest& r, int) {
            // One path succeeds on the same server, so each case can go from a failed first
            // request to a kept host connection and back to a failure.
            return r.Target() == "/good" ? Reply::Ok("good") : c.reply;
        });
        RefPtr<IConnection> connection = Open(server.Url());
        IResponseStream* stream = reinterpret_cast<IResponseStream*>(1);
        // 401 and 407 end as a cancelled dialog, the other two as a status that is not 200.
        EXPECT_EQ(connection->Get(u"/bad", &stream), c.result) << c.name;
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(connection->GetResponse(), nullptr);
        // Two passes of connect and send for each of the two access types.
        EXPECT_EQ(server.Requests().size(), 4u) << c.name;

        // The failures closed all handles, so this request connects anew and succeeds in its first
        // pass, as the fifth. The /bad that follows is the sixth and is not repeated.
        ASSERT_EQ(connection->Get(u"/good", &stream), S_OK) << c.name;
        EXPECT_EQ(connection->Get(u"/bad", &stream), c.result) << c.name;
        // Once the host is connected, a failing request is sent once.
        EXPECT_EQ(server.Requests().size(), 6u) << c.name;
        // The failure closed the request but not the host connection, so there is no response to
        // read.
        EXPECT_EQ(connection->GetResponse(), nullptr);
    }
}

TEST_F(ConnectionTest, LaterRequestsReuseTheHostConnectionAndReplaceTheResponse) {
    // With a server that closes after each answer, the second request needs a new socket. That
    // happens below the connection object, so the number of requests stays at two.
    for (bool serverCloses : {false, true}) {
        CLoopbackServer server([&](const RecordedRequest& r, int) {
            Reply reply = Reply::Ok("body" + r.Target());
            reply.close = serverCloses;
            return reply;
        });
        RefPtr<IConnection> connection = Open(server.Url());
        IResponseStream* stream = nullptr;
        ASSERT_EQ(connection->Get(u"/1", &stream), S_OK);
        // The body of the first answer was never read; the second request drops it, and the stream
        // then delivers only the new body.
        ASSERT_EQ(connection->Get(u"/2", &stream), S_OK);
        char buffer[32];
        int read = 0;
        ASSERT_TRUE(stream->Read(buffer, sizeof buffer, &read));
        EXPECT_EQ(std::string(buffer, read), "body/2");
        EXPECT_EQ(server.Requests().size(), 2u);
        EXPECT_EQ(server.Connections(), serverCloses ? 2 : 1);
    }
}

TEST_F(ConnectionTest, SaveToFileWritesTheWholeBodyOfEveryFraming) {
    // 1025 is one byte more than SaveToFile reads at a time, and 100000 needs at least 98 reads.
    std::string big = Pattern(100000), mid = Pattern(1025);
    struct Case {
        const char* name;
        Reply reply;
        std::string body;
    } cases[] = {
        {"empty", Reply::Ok(""), ""},
        {"1025", Reply::Ok(mid), mid},
        {"100000", Reply::Ok(big), big},
        {"chunked in odd pieces", Reply::Chunked(big, 333), big},
        {"close-delimited", Reply::CloseDelimited(mid), mid},
    };
    // The cases share one file name. The last body is shorter than the one before it, so bytes
    // left over from an older file would be noticed.
    for (const auto& c : cases) {
        CLoopbackServer server([&](const RecordedRequest&, int) { return c.reply; });
        RefPtr<IConnection> connection = Open(server.Url());
        IResponseStream* stream = nullptr;
        ASSERT_EQ(connection->Get(u"/bases", &stream), S_OK) << c.name;
        ASSERT_TRUE(stream->SaveToFile(u"\\saved.bin")) << c.name;
        EXPECT_EQ(HostFile(device_.Host("saved.bin")), c.body) << c.name;
    }
}

TEST_F(ConnectionTest, SaveToFileFailsForABodyCutShort) {
    std::string part = Pattern(3000);
    CLoopbackServer server([&](const RecordedRequest&, int) { return Reply::CutShort(part, 9000); });
    RefPtr<IConnection> connection = Open(server.Url());
    IResponseStream* stream = nullptr;
    // The request still succeeds: the status is known before the body has been read.
    ASSERT_EQ(connection->Get(u"/bases", &stream), S_OK);
    EXPECT_FALSE(stream->SaveToFile(u"\\saved.bin"));
    EXPECT_EQ(HostFile(device_.Host("saved.bin")), part);  // keeps what was written
    // A NULL path fails before a file is created.
    EXPECT_FALSE(stream->SaveToFile(nullptr));
}

TEST_F(ConnectionTest, SilentServerFailsEveryPassWithinTheTimeLimit) {
    auto settings = zep::GetInternetSettings();
    // A short limit keeps the test quick: four sends of 150 ms each wait about 600 ms.
    settings.receiveTimeoutMs = 150;
    zep::SetInternetSettings(settings);
    CLoopbackServer server([](const RecordedRequest&, int) { return Reply{"", false, true}; }, 10000);
    RefPtr<IConnection> connection = Open(server.Url());
    IResponseStream* stream = nullptr;
    EXPECT_EQ(connection->Get(u"/", &stream), HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT));
    // A timeout is retried like any other failure of a first request: two access types with two
    // passes each.
    EXPECT_EQ(server.Requests().size(), 4u);
}

TEST_F(ConnectionTest, ProxyFromTheEnvironmentIsTheSecondAccessType) {
    CLoopbackServer proxy([](const RecordedRequest&, int) { return Reply::Ok("from proxy"); });
    // A server that is started and stopped at once yields a port on which nothing listens, so
    // direct access has to fail.
    int closedPort;
    { CLoopbackServer gone([](const RecordedRequest&, int) { return Reply::Ok(""); }); closedPort = gone.Port(); }
    setenv("http_proxy", proxy.Url().c_str(), 1);
    RefPtr<IConnection> connection = Open("http://127.0.0.1:" + std::to_string(closedPort));
    IResponseStream* stream = nullptr;
    HRESULT result = connection->Get(u"/index/mobile.xml", &stream);
    // Done before the assertion, which would leave the test early and keep the variable set.
    unsetenv("http_proxy");
    ASSERT_EQ(result, S_OK);
    char buffer[32];
    int read = 0;
    ASSERT_TRUE(stream->Read(buffer, sizeof buffer, &read));
    EXPECT_EQ(std::string(buffer, read), "from proxy");
    // Both direct passes fail without reaching the proxy, and the first pass of the second access
    // type succeeds.
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // A proxy receives the full URL as its target, because it has to know which host is meant.
    EXPECT_EQ(proxy.Requests()[0].Target(),
              "http://127.0.0.1:" + std::to_string(closedPort) + "/index/mobile.xml");
}

TEST_F(ConnectionTest, HttpsVerifiesTheServer) {
    auto folder = std::filesystem::path(device_.Root()) / "certs";
    std::filesystem::create_directories(folder);
    zep::testing::TestCertificates certs;
    ASSERT_TRUE(zep::testing::MakeTestCertificates(folder.string(), &certs));
    auto settings = zep::GetInternetSettings();
    // Makes the test authority known to the client; TearDown removes it again with the other
    // settings.
    settings.extraCaFile = certs.caFile;
    zep::SetInternetSettings(settings);

    zep::testing::CTlsServer good(certs.trusted.certFile, certs.trusted.keyFile, "bases over tls");
    ASSERT_TRUE(good.Running());
    RefPtr<IConnection> connection = Open(good.Url());
    IResponseStream* stream = nullptr;
    ASSERT_EQ(connection->Get(u"/bases/file.avc", &stream), S_OK);
    ASSERT_TRUE(stream->SaveToFile(u"\\tls.bin"));
    EXPECT_EQ(HostFile(device_.Host("tls.bin")), "bases over tls");
    // The second request goes over the kept host connection, and the secure flag is chosen again
    // for it.
    ASSERT_EQ(connection->Get(u"/again", &stream), S_OK);
    EXPECT_EQ(good.Requests().size(), 2u);

    zep::testing::CTlsServer expired(certs.expired.certFile, certs.expired.keyFile, "x");
    RefPtr<IConnection> bad = Open(expired.Url());
    EXPECT_EQ(bad->Get(u"/", &stream), HRESULT_FROM_WIN32(ERROR_INTERNET_SEC_CERT_DATE_INVALID));
    // The certificate is refused during the handshake, so no HTTP request is sent in any pass.
    EXPECT_TRUE(expired.Requests().empty());
}

// The objects live on the stack and their Release only counts, so the counts can still be read
// after the last reference is gone.
TEST(RefPtrTest, CountsReferencesOfWhatItHolds) {
    struct CCounted {
        virtual ULONG AddRef() { return ++count; }
        virtual ULONG Release() { return --count; }
        virtual ~CCounted() = default;
        ULONG count = 1;
    } a, b;
    {
        RefPtr<CCounted> p = RefPtr<CCounted>::Adopt(&a);
        // Adopt takes over the reference counted from the start; the copy on the next line adds
        // one of its own.
        EXPECT_EQ(a.count, 1u);
        RefPtr<CCounted> q(p);
        EXPECT_EQ(a.count, 2u);
        // Takes a reference to b before giving up the one to a, so a falls to 1 and b rises to 2.
        q = &b;
        EXPECT_EQ(a.count, 1u);
        EXPECT_EQ(b.count, 2u);
        q = &b;  // the same object: no change
        EXPECT_EQ(b.count, 2u);
        q = nullptr;
        EXPECT_EQ(b.count, 1u);
        RefPtr<CCounted> empty;
        empty.reset();
    }
    // q had already let go of a, so the end of the block releases the one reference p held.
    EXPECT_EQ(a.count, 0u);
}

}  // namespace
