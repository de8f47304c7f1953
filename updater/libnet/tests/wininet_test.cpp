// The WinInet layer against real servers on 127.0.0.1: the bytes it sends, the framings it
// reads, failures it must not hide, TLS verification, time limits and proxies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "loopback_server.h"
#include "test_certificates.h"
#include "tls_server.h"
#include "zep/connmgr.h"
#include "zep/winerror.h"
#include "zep/wininet.h"

namespace {

using zep::testing::CLoopbackServer;
using zep::testing::RecordedRequest;
using zep::testing::Reply;


// Repeatable letters whose order shifts by one more step every 251 bytes, so lost, doubled or
// swapped pieces show in a comparison. It begins a, h, o; at i = 251 the sum is 1757 + 1, which is
// 16 modulo 26 and gives q, where the plain step of 7 would give p.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// Opens, connects and sends one request; closes everything on destruction.
class CClient {
public:
    // Direct access is the default, so a test that wants a proxy has to ask for it.
    explicit CClient(int port, DWORD access = INTERNET_OPEN_TYPE_DIRECT, LPCWSTR host = u"127.0.0.1") {
        internet = InternetOpenW(u"ZEP Mobile 2.0", access, nullptr, nullptr, 0);
        connect = InternetConnectW(internet, host, static_cast<INTERNET_PORT>(port), nullptr,
                                   nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    }
    // Closes the children before their parents: request, then connection, then session.
    ~CClient() {
        if (request) InternetCloseHandle(request);
        if (connect) InternetCloseHandle(connect);
        if (internet) InternetCloseHandle(internet);
    }
    // Closes the previous request but keeps connect, so repeated calls go through the same host
    // connection; the keep-alive test relies on this. error is only set once HttpSendRequestW has
    // run, so after a failed open it still has its earlier value.
    bool Send(LPCWSTR verb, LPCWSTR path, const std::string& body = "", DWORD flags = 0) {
        if (request) InternetCloseHandle(request);
        request = HttpOpenRequestW(connect, verb, path, nullptr, nullptr, nullptr, flags, 0);
        if (!request) return false;
        // The API takes a non-const pointer, hence the cast. An empty body is passed as a null
        // pointer with length 0.
        bool ok = HttpSendRequestW(request, nullptr, 0, body.empty() ? nullptr : const_cast<char*>(body.data()),
                                   static_cast<DWORD>(body.size()));
        error = ok ? 0 : GetLastError();
        return ok;
    }
    DWORD Status() const {
        DWORD status = 0, size = sizeof status;
        // The number flag makes the code arrive as a DWORD instead of text. 0 stands for a failed
        // query.
        if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
            return 0;
        return status;
    }
    // Reads the body in pieces of the given size; *ok false when a read failed.
    std::string ReadAll(DWORD piece, bool* ok) {
        std::string out;
        std::vector<char> buffer(piece);
        // The limit keeps a reader that never reports the end from hanging the test.
        for (int guard = 0; guard < 1000000; ++guard) {
            DWORD got = 0;
            if (!InternetReadFile(request, buffer.data(), piece, &got)) {
                // Bytes read before the failure are still returned, so a test can check what
                // arrived ahead of an error.
                error = GetLastError();
                *ok = false;
                return out;
            }
            // A successful read of 0 bytes is how WinInet reports the end of the body.
            if (got == 0) break;
            out.append(buffer.data(), got);
        }
        *ok = true;
        return out;
    }

    HINTERNET internet = nullptr;
    HINTERNET connect = nullptr;
    HINTERNET request = nullptr;
    DWORD error = 0;
};

class WinInetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Proxy variables from the machine that runs the tests would send requests elsewhere. They
        // are not put back afterwards.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        // Tests change timeouts and the CA file in the shared settings; TearDown puts these back
        // even when an ASSERT leaves the test early, so nothing carries over to the next one.
        saved_ = zep::GetInternetSettings();
    }
    void TearDown() override { zep::SetInternetSettings(saved_); }
    zep::InternetSettings saved_;
};

// Compares the whole head, so one added header, such as Accept, fails the test. The server records
// a request before it answers, so once Send has returned the request is there without waiting.
TEST_F(WinInetTest, GetSendsExactlyRequestLineHostAndUserAgent) {
    CLoopbackServer server([](const RecordedRequest&, int) { return Reply::Ok("x"); });
    CClient client(server.Port());
    ASSERT_TRUE(client.Send(u"GET", u"/index/mobile.xml"));
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head, "GET /index/mobile.xml HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(server.Port()) +
                                    "\r\nUser-Agent: ZEP Mobile 2.0\r\n\r\n");
}

// A null path must become "/", and an empty body must still announce Content-Length: 0. Comparing
// the whole head also rules out extras such as Expect: 100-continue for the larger body. One
// server takes all three requests, so back() is the one just sent.
TEST_F(WinInetTest, PostSendsBodyWithContentLengthOnlyWhateverItsSize) {
    CLoopbackServer server([](const RecordedRequest&, int) { return Reply::Ok(""); });
    for (size_t size : {0u, 5u, 2000u}) {
        CClient client(server.Port());
        std::string body = Pattern(size);
        ASSERT_TRUE(client.Send(u"POST", nullptr, body)) << size;
        auto requests = server.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().head, "POST / HTTP/1.1\r\nHost: 127.0.0.1:" +
                                            std::to_string(server.Port()) +
                                            "\r\nUser-Agent: ZEP Mobile 2.0\r\nContent-Length: " +
                                            std::to_string(size) + "\r\n\r\n")
            << size;
        EXPECT_EQ(requests.back().body, body);
    }
}

TEST_F(WinInetTest, RequestTargetIsEncodedOrRefused) {
    CLoopbackServer server([](const RecordedRequest&, int) { return Reply::Ok(""); });
    CClient client(server.Port());
    // The space becomes %20, U+00E9 its two UTF-8 bytes C3 A9, and # becomes %23 because it would
    // otherwise start a fragment. The question mark stays, as it begins the query.
    ASSERT_TRUE(client.Send(u"GET", u"/a b/\u00e9#x?q=1"));
    EXPECT_EQ(server.Requests().at(0).Target(), "/a%20b/%C3%A9%23x?q=1");
    // Control characters are refused when the request is opened. A CR LF let through would add a
    // header line of the path's choosing; the count at the end shows that nothing more reached the
    // server.
    for (LPCWSTR bad : {u"/a\r\nX-Injected: 1", u"/a\tb", u"/a\x7f"}) {
        EXPECT_EQ(HttpOpenRequestW(client.connect, u"GET", bad, nullptr, nullptr, nullptr, 0, 0), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
    }
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(WinInetTest, BodiesOfEveryFramingArriveWholeInAnyPieceSize) {
    struct Case {
        const char* name;
        std::string body;
        Reply reply;
    };
    std::string big = Pattern(100000), mid = Pattern(1025), one = "z";
    // The three ways to mark a body's end: a length, chunks and closing. With 777 bytes a chunk,
    // the 100000 bytes make 128 full chunks and a last one of 544, so chunk borders don't line up
    // with the read sizes.
    std::vector<Case> cases = {
        {"empty", "", Reply::Ok("")},
        {"one byte", one, Reply::Ok(one)},
        {"1025 bytes", mid, Reply::Ok(mid)},
        {"100000 bytes", big, Reply::Ok(big)},
        {"chunked", big, Reply::Chunked(big, 777)},
        {"close-delimited", big, Reply::CloseDelimited(big)},
    };
    for (const auto& c : cases) {
        for (DWORD piece : {1u, 1000u, 65536u}) {
            // Reading 100000 bytes one at a time would take over 100000 calls, so single-byte
            // reads are kept to the small bodies.
            if (piece == 1 && c.body.size() > 2000) continue;
            CLoopbackServer server([&](const RecordedRequest&, int) { return c.reply; });
            CClient client(server.Port());
            ASSERT_TRUE(client.Send(u"GET", u"/f")) << c.name;
            EXPECT_EQ(client.Status(), 200u);
            bool ok = false;
            EXPECT_EQ(client.ReadAll(piece, &ok), c.body) << c.name << " piece " << piece;
            EXPECT_TRUE(ok) << c.name;
        }
    }
}

TEST_F(WinInetTest, BodyCutShortFailsTheReadAfterTheBytesThatCame) {
    std::string part = Pattern(5000);
    std::string chunkedCut = Reply::Chunked(Pattern(9000), 4000).bytes.substr(0, 6000);
    // One answer falls short of its Content-Length, 5000 of 10000 bytes, and the other lacks the
    // end of its chunks. Both then close, and the client must not take that for a normal end.
    for (const Reply& reply : {Reply::CutShort(part, 10000), Reply{chunkedCut, true}}) {
        CLoopbackServer server([&](const RecordedRequest&, int) { return reply; });
        CClient client(server.Port());
        ASSERT_TRUE(client.Send(u"GET", u"/f"));
        bool ok = true;
        std::string got = client.ReadAll(1024, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(client.error, ERROR_INTERNET_CONNECTION_ABORTED);
        // At most 5000 body bytes came in the first case and 5941 in the second, so more than 6000
        // would mean framing was passed on as body.
        EXPECT_LE(got.size(), 6000u);
    }
}

// The closing server sends no Connection: close header, so the client has to notice the closed
// socket itself and connect anew for the next request. Each body is read to its end before the
// next Send, which leaves the connection free for reuse.
TEST_F(WinInetTest, HostConnectionIsKeptAliveUnlessTheServerCloses) {
    for (bool serverCloses : {false, true}) {
        CLoopbackServer server([&](const RecordedRequest& r, int) {
            Reply reply = Reply::Ok("body of " + r.Target());
            reply.close = serverCloses;
            return reply;
        });
        CClient client(server.Port());
        for (LPCWSTR path : {u"/one", u"/two", u"/three"}) {
            ASSERT_TRUE(client.Send(u"GET", path));
            bool ok = false;
            // Narrows the path one UTF-16 unit at a time, which works because these paths are
            // plain ASCII.
            EXPECT_EQ(client.ReadAll(100, &ok), "body of " + std::string(path, path + std::char_traits<char16_t>::length(path)));
        }
        EXPECT_EQ(server.Requests().size(), 3u);
        EXPECT_EQ(server.Connections(), serverCloses ? 3 : 1);
    }
}

// The second Send closes the first request with nearly all of its 300000 bytes unread. If the
// connection were reused as it stands, the rest of that body would be read as the next answer.
// Draining it or opening a new connection would both pass.
TEST_F(WinInetTest, UnreadBodyIsNotMistakenForTheNextAnswer) {
    std::string big = Pattern(300000);
    CLoopbackServer server([&](const RecordedRequest& r, int) {
        return r.Target() == "/big" ? Reply::Ok(big) : Reply::Ok("small");
    });
    CClient client(server.Port());
    ASSERT_TRUE(client.Send(u"GET", u"/big"));
    char buffer[10];
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(client.request, buffer, sizeof buffer, &got));
    ASSERT_TRUE(client.Send(u"GET", u"/small"));
    bool ok = false;
    EXPECT_EQ(client.ReadAll(100, &ok), "small");
    EXPECT_TRUE(ok);
}

TEST_F(WinInetTest, BodyIsPulledByTheReaderNotBufferedWhole) {
    // Far more than the socket buffers hold: the server can send it all only if the client
    // drains the connection behind the caller's back.
    const std::string huge(64u << 20, 'h');
    CLoopbackServer server([&](const RecordedRequest&, int) { return Reply::Ok(huge); });
    {
        // The inner scope closes the client's handles before the count is taken, so a drain that
        // happens on closing would be caught as well.
        CClient client(server.Port());
        ASSERT_TRUE(client.Send(u"GET", u"/huge"));
        char buffer[10];
        DWORD got = 0;
        ASSERT_TRUE(InternetReadFile(client.request, buffer, sizeof buffer, &got));
        EXPECT_GT(got, 0u);
    }
    server.Stop();
    // Half is 33554432 bytes, which leaves ample room for what the socket buffers on both sides
    // take in.
    EXPECT_LT(server.BytesSent(), huge.size() / 2);
}

TEST_F(WinInetTest, TwoOpenRequestsOfOneHostConnectionEachSeeTheirEnd) {
    auto settings = zep::GetInternetSettings();
    settings.receiveTimeoutMs = 3000;  // a lost end would show as a timeout
    zep::SetInternetSettings(settings);
    CLoopbackServer server([](const RecordedRequest& r, int) { return Reply::Ok("answer " + r.Target()); });
    CClient client(server.Port());
    HINTERNET first = HttpOpenRequestW(client.connect, u"GET", u"/first", nullptr, nullptr, nullptr, 0, 0);
    HINTERNET second = HttpOpenRequestW(client.connect, u"GET", u"/second", nullptr, nullptr, nullptr, 0, 0);
    // Both requests are sent before either is read, so the two answers are outstanding together
    // under one connect handle. Each must keep its own body and its own end.
    ASSERT_TRUE(HttpSendRequestW(first, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(HttpSendRequestW(second, nullptr, 0, nullptr, 0));
    for (auto [request, body] : {std::pair{first, "answer /first"}, std::pair{second, "answer /second"}}) {
        std::string got;
        // Four bytes at a time, so the 13 bytes of "answer /first" need at least four reads and
        // the end is reported by a separate one.
        char buffer[4];
        DWORD n = 0;
        for (int guard = 0; guard < 100; ++guard) {
            ASSERT_TRUE(InternetReadFile(request, buffer, sizeof buffer, &n)) << GetLastError();
            if (n == 0) break;
            got.append(buffer, n);
        }
        EXPECT_EQ(got, body);
        InternetCloseHandle(request);
    }
}

// An HTTP error status is an answer like any other: Send succeeds and the code is read afterwards.
// Only 401 and 407 make InternetErrorDlg return ERROR_CANCELLED, as if a sign-in prompt had been
// dismissed; for 404 and 500 it has nothing to ask.
TEST_F(WinInetTest, StatusAndAuthenticationAnswers) {
    struct Case {
        int status;
        DWORD dialog;
    } cases[] = {{200, ERROR_SUCCESS}, {404, ERROR_SUCCESS}, {500, ERROR_SUCCESS},
                 {401, ERROR_CANCELLED}, {407, ERROR_CANCELLED}};
    for (const auto& c : cases) {
        CLoopbackServer server([&](const RecordedRequest&, int) {
            return Reply::Status(c.status, "Whatever", "page");
        });
        CClient client(server.Port());
        ASSERT_TRUE(client.Send(u"GET", u"/"));
        EXPECT_EQ(client.Status(), static_cast<DWORD>(c.status));
        DWORD type = 0, size = sizeof type;
        ASSERT_TRUE(InternetQueryOptionW(client.request, INTERNET_OPTION_HANDLE_TYPE, &type, &size));
        EXPECT_EQ(type, INTERNET_HANDLE_TYPE_HTTP_REQUEST);
        EXPECT_EQ(InternetErrorDlg(nullptr, client.request, 0,
                                   FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                       FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
                                   nullptr),
                  c.dialog)
            << c.status;
    }
}

TEST_F(WinInetTest, SilentServerRunsIntoTheReceiveLimit) {
    // The server lives for 10 seconds, far longer than the 200 ms limit, so it is the client's
    // limit that ends the wait and not a closed connection.
    CLoopbackServer server([](const RecordedRequest&, int) { return Reply{"", false, true}; }, 10000);
    CClient client(server.Port());
    DWORD limit = 200;
    // Set on the connection before the request is opened, so this also checks that the request
    // takes the limit over from its parent.
    ASSERT_TRUE(InternetSetOptionW(client.connect, INTERNET_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit));
    EXPECT_FALSE(client.Send(u"GET", u"/"));
    EXPECT_EQ(client.error, ERROR_INTERNET_TIMEOUT);
}

TEST_F(WinInetTest, SilenceInTheMiddleOfABodyFailsTheRead) {
    auto settings = zep::GetInternetSettings();
    // Here the limit comes from the shared settings, so it has to be in place before the client is
    // made.
    settings.receiveTimeoutMs = 200;
    zep::SetInternetSettings(settings);
    // Headers and part of the body, then silence with the connection open.
    CLoopbackServer server([](const RecordedRequest&, int) { return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}; },
                           10000);
    CClient client(server.Port());
    ASSERT_TRUE(client.Send(u"GET", u"/"));
    bool ok = true;
    // The three bytes that came are handed over before the read fails with a timeout; they must
    // not pass for a complete body of 10.
    EXPECT_EQ(client.ReadAll(100, &ok), "abc");
    EXPECT_FALSE(ok);
    EXPECT_EQ(client.error, ERROR_INTERNET_TIMEOUT);
}

TEST_F(WinInetTest, NothingListeningFailsToConnect) {
    // Borrows a port from a server that is destroyed at once, so the number is a valid one with no
    // listener behind it.
    int port;
    { CLoopbackServer gone([](const RecordedRequest&, int) { return Reply::Ok(""); }); port = gone.Port(); }
    CClient client(port);
    EXPECT_FALSE(client.Send(u"GET", u"/"));
    EXPECT_EQ(client.error, ERROR_INTERNET_CANNOT_CONNECT);
}

TEST_F(WinInetTest, ProxyFromTheEnvironmentOnlyWithPreconfig) {
    CLoopbackServer proxy([](const RecordedRequest&, int) { return Reply::Ok("via proxy"); });
    CLoopbackServer target([](const RecordedRequest&, int) { return Reply::Ok("direct"); });
    setenv("http_proxy", proxy.Url().c_str(), 1);
    // The variable is set in both rounds. Direct access has to ignore it and reach the target,
    // while the preconfigured type has to go to the proxy.
    for (DWORD access : {INTERNET_OPEN_TYPE_DIRECT, INTERNET_OPEN_TYPE_PRECONFIG}) {
        CClient client(target.Port(), access);
        ASSERT_TRUE(client.Send(u"GET", u"/index/mobile.xml"));
        bool ok = false;
        EXPECT_EQ(client.ReadAll(100, &ok), access == INTERNET_OPEN_TYPE_DIRECT ? "direct" : "via proxy");
    }
    // Should an ASSERT in the loop return before this, SetUp clears the variable for the next test
    // of the fixture.
    unsetenv("http_proxy");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // A proxy needs the absolute URL in the request line, since it can't tell from a bare path
    // where to forward it.
    EXPECT_EQ(proxy.Requests()[0].RequestLine(),
              "GET http://127.0.0.1:" + std::to_string(target.Port()) + "/index/mobile.xml HTTP/1.1");
    EXPECT_EQ(proxy.Requests()[0].head.find("Proxy-Connection"), std::string::npos);
    // One request each: the second round never reached the target, since the test's proxy answers
    // by itself and forwards nothing.
    EXPECT_EQ(target.Requests().size(), 1u);
}

TEST_F(WinInetTest, InvalidHandlesAndHostsAreRefused) {
    // A made-up value must be turned down as a handle and not followed as a pointer.
    EXPECT_FALSE(InternetCloseHandle(reinterpret_cast<HINTERNET>(0x12345)));
    HINTERNET internet = InternetOpenW(u"ZEP Mobile 2.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(internet, nullptr);
    // An empty name, a user part, a path and a space: none is a plain host name, and let through
    // they could change where the URL points.
    for (LPCWSTR host : {u"", u"user@host", u"host/path", u"a b"})
        EXPECT_EQ(InternetConnectW(internet, host, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    // A session handle is given where a connection handle belongs, so the kind has to be checked
    // and not just whether the handle exists.
    EXPECT_EQ(HttpOpenRequestW(internet, u"GET", u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    EXPECT_TRUE(InternetCloseHandle(internet));
}

// Adds certificates to the base fixture. They are made once for the suite, since they don't change
// between tests, while the settings are still saved and restored around each test.
class WinInetTlsTest : public WinInetTest {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test runs at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("zep-tls-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        // The result is kept so that the test can assert it before using the files.
        made_ = zep::testing::MakeTestCertificates(folder_.string(), &certs_);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
    // Changes one field of the current settings and leaves the rest. The base TearDown undoes it.
    void UseExtraCa(bool on) {
        auto settings = zep::GetInternetSettings();
        settings.extraCaFile = on ? certs_.caFile : "";
        zep::SetInternetSettings(settings);
    }
    static inline std::filesystem::path folder_;
    static inline bool made_ = false;
    static inline zep::testing::TestCertificates certs_;
};

TEST_F(WinInetTlsTest, CertificatesAreVerified) {
    ASSERT_TRUE(made_);
    // The first two cases use the same certificate and differ only in the CA setting, which shows
    // that the setting is what makes it acceptable. The last three trust the CA, so each fails for
    // its own reason.
    struct Case {
        const char* name;
        const zep::testing::CertificatePair* pair;
        bool trustCa;
        DWORD error;  // 0: the request succeeds
    } cases[] = {
        {"trusted", &certs_.trusted, true, 0},
        {"trusted CA not configured", &certs_.trusted, false, ERROR_INTERNET_INVALID_CA},
        {"untrusted", &certs_.untrusted, true, ERROR_INTERNET_INVALID_CA},
        {"wrong name", &certs_.wrongName, true, ERROR_INTERNET_SEC_CERT_CN_INVALID},
        {"expired", &certs_.expired, true, ERROR_INTERNET_SEC_CERT_DATE_INVALID},
    };
    for (const auto& c : cases) {
        // Comes before the client is made, so its session starts with the settings of this case.
        UseExtraCa(c.trustCa);
        zep::testing::CTlsServer server(c.pair->certFile, c.pair->keyFile, "secure body");
        ASSERT_TRUE(server.Running()) << c.name;
        CClient client(server.Port());
        bool sent = client.Send(u"GET", u"/index/mobile.xml", "", INTERNET_FLAG_SECURE);
        if (c.error == 0) {
            ASSERT_TRUE(sent) << c.name << " error " << client.error;
            EXPECT_EQ(client.Status(), 200u);
            bool ok = false;
            EXPECT_EQ(client.ReadAll(100, &ok), "secure body");
            ASSERT_EQ(server.Requests().size(), 1u);
            EXPECT_EQ(server.Requests()[0].userAgent, "ZEP Mobile 2.0");
        } else {
            EXPECT_FALSE(sent) << c.name;
            EXPECT_EQ(client.error, c.error) << c.name;
            // The refusal must come during the handshake: had the server recorded a request, its
            // path and headers would already have gone to an unverified peer.
            EXPECT_TRUE(server.Requests().empty()) << c.name;
        }
    }
}

TEST(ConnMgrTest, StandInEstablishesLinksAndAnswersTheFailureSetForTests) {
    GUID guid{};
    ASSERT_EQ(ConnMgrMapURL(u"http://example", &guid, nullptr), S_OK);
    EXPECT_TRUE(guid == zep::IID_DestNetInternet);
    CONNMGR_CONNECTIONINFO info{};
    info.cbSize = sizeof info;
    HANDLE link = nullptr;
    DWORD status = 0;
    // S_OK comes first on purpose: link then still holds the released handle when the E_ABORT
    // round starts, so the null check there proves that a failed call clears it.
    for (HRESULT result : {S_OK, E_ABORT, E_FAIL}) {
        zep::SetConnMgrResultForTest(result);
        EXPECT_EQ(ConnMgrEstablishConnectionSync(&info, &link, 60000, &status), result);
        if (result == S_OK) {
            EXPECT_EQ(status, CONNMGR_STATUS_CONNECTED);
            EXPECT_EQ(ConnMgrReleaseConnection(link, FALSE), S_OK);
            // The first release used the handle up, so a second one must be refused.
            EXPECT_EQ(ConnMgrReleaseConnection(link, FALSE), E_HANDLE);
        } else {
            EXPECT_EQ(link, nullptr);
        }
    }
    // Success is restored first, so E_INVALIDARG can only come from the changed cbSize, and no
    // later test inherits the failure.
    zep::SetConnMgrResultForTest(S_OK);
    info.cbSize = 64;
    EXPECT_EQ(ConnMgrEstablishConnectionSync(&info, &link, 60000, &status), E_INVALIDARG);
}

}  // namespace
