// The bases download against update servers on 127.0.0.1: index, date compare, bases file,
// failures, the walk over list.vsl and the exports of updater.so.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "bases_download.h"
#include "zep/testing/failing_allocator.h"
#include "index_fixture.h"
#include "loopback_server.h"
#include "update_server_list.h"
#include "zep/connmgr.h"
#include "zep/engine/scrambler.h"
#include "zep/store/time_conversions.h"
#include "zep/testing/temp_device.h"
#include "zep/update/updater_exports.h"
#include "zep/windows.h"

namespace {

using zep::testing::CLoopbackServer;
using zep::testing::RecordedRequest;
using zep::testing::Reply;

// The same file that Destination() reads on the host side as temp/temp.dat, so a change here needs
// one there too.
constexpr LPCWSTR kDestination = u"\\temp\\temp.dat";

// Widens byte by byte, which is right only for ASCII; the tests pass it URLs and host:port
// strings, never bytes above 0x7F.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Bases(size_t size) {
    std::string s(size, '\0');
    // 31 is odd, so the pattern repeats only after 256 bytes and holds every byte value, zero
    // included: 7, 38, 69, ... and 255 at i = 8, then 30. A shifted, shortened or text-converted
    // file therefore differs from the original.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return s;
}

struct Event {
    int source;
    int code;
    std::u16string url;
    int value;
};

class CRecordingCallback : public IUpdateCallback {
public:
    int OnUpdateEvent(int source, int code, const void* param, int value) override {
        // The text is copied, so the events stay valid after the call. param must point to a
        // terminated string here, since a u16string cannot be built from null.
        events.push_back({source, code, static_cast<LPCWSTR>(param), value});
        return 0;
    }
    std::vector<Event> events;
};

// An update server: the index at prefix + "/index/mobile.xml" and the files it names.
class CUpdateServer {
public:
    // The handler captures this and reads the other members, so the object must stay where it was
    // built. server_ is declared last for the same reason: it starts after the data it answers
    // from and is destroyed before it.
    CUpdateServer(std::string index, std::map<std::string, Reply> files = {}, std::string prefix = "")
        : index_(std::move(index)), files_(std::move(files)), prefix_(std::move(prefix)),
          server_([this](const RecordedRequest& r, int) { return Answer(r); }) {}
    CLoopbackServer& Server() { return server_; }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
    std::vector<std::string> Targets() const {
        std::vector<std::string> out;
        for (const auto& r : server_.Requests()) out.push_back(r.Target());
        return out;
    }

private:
    // Targets are compared exactly as they were requested, so keys in files_ need their leading
    // slash, the prefix and any percent-encoding. An empty index stands for a server that has none
    // and gives 404.
    Reply Answer(const RecordedRequest& r) {
        std::string target = r.Target();
        if (target == prefix_ + "/index/mobile.xml")
            return index_.empty() ? Reply::Status(404, "Not Found") : Reply::Ok(index_);
        auto it = files_.find(target);
        return it == files_.end() ? Reply::Status(404, "Not Found") : it->second;
    }
    std::string index_;
    std::map<std::string, Reply> files_;
    std::string prefix_;
    CLoopbackServer server_;
};

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Proxy variables of the developer's machine could send the loopback requests elsewhere,
        // and a set ZEP_UPDATE_SERVER would replace the built-in server.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "ZEP_UPDATE_SERVER"})
            unsetenv(name);
        zep::SetConnMgrResultForTest(S_OK);
        ASSERT_TRUE(CreateDirectoryW(u"\\temp", nullptr));
        ASSERT_TRUE(CreateDirectoryW(u"\\Program Files", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(CreateDirectoryW(u"\\Program Files\\ZEP", nullptr));
        // serverListPath() takes the folder of the host executable, so this decides that list.vsl
        // is looked up in the folder created just above.
        zep::SetProcessImagePath(u"\\Program Files\\ZEP\\ZEPMain7.exe");
    }
    // The connection result and the environment belong to the process, not to the fixture, so they
    // are put back for whichever test runs next.
    void TearDown() override {
        zep::SetConnMgrResultForTest(S_OK);
        unsetenv("ZEP_UPDATE_SERVER");
    }
    // A missing file and an empty one both come back as an empty string.
    std::string Destination() {
        std::ifstream in(device_.Host("temp/temp.dat"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Takes the text by value because scrambling happens in place. The state starts at 0, as it
    // does in loadServerList(); another start value would break the round trip. An empty text
    // still creates a file, which is not the same case as a missing list.
    void WriteServerList(std::string plain) {
        std::uint8_t state = 0;
        ScrambleBytes(plain.data(), static_cast<DWORD>(plain.size()), SCRAMBLE_TO_STORED, state);
        zep::UniqueHandle file(CreateFileW(u"\\Program Files\\ZEP\\list.vsl", GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), plain.data(), static_cast<DWORD>(plain.size()), &written, nullptr));
    }
    // Day comes first, in the order of the index's FileDate: 17, 12, 2026 is one day older than
    // "18122026". The time is midnight, and tests pass a plain 0 instead when no bases are
    // installed.
    static DWORD Installed(int day, int month, int year) {
        return MakeLocalTime(static_cast<WORD>(year), static_cast<WORD>(month), static_cast<WORD>(day), 0, 0, 0);
    }

    zep::testing::TempDevice device_;
};

TEST_F(DownloadTest, NewerIndexBringsTheBasesFileIntoTheDestination) {
    std::string bases = Bases(100000);
    CUpdateServer server(zep::testing::MakeIndex("18122026", "bases/v2", "zep20sym.avc"),
                         {{"/bases/v2/zep20sym.avc", Reply::Ok(bases)}});
    std::u16string url = Wide(server.Server().Url());
    CRecordingCallback callback;
    EXPECT_EQ(DownloadUpdate(url.c_str(), kDestination, Installed(17, 12, 2026), &callback), UPDATE_DOWNLOADED);
    EXPECT_EQ(Destination(), bases);
    // The index must be asked for first, as the path of the second request is built from its
    // RelativeSrvPath and Filename.
    EXPECT_EQ(server.Targets(), (std::vector<std::string>{"/index/mobile.xml", "/bases/v2/zep20sym.avc"}));
    // Both requests share one connection; opening a new one for the bases file would make this 2.
    EXPECT_EQ(server.Server().Connections(), 1);
    ASSERT_EQ(callback.events.size(), 1u);
    // The numbers are written out instead of the named constants, so a changed constant fails here
    // before it reaches hosts that compare the values.
    EXPECT_EQ(callback.events[0].source, -2);
    EXPECT_EQ(callback.events[0].code, 0x50001);
    EXPECT_EQ(callback.events[0].url, url);
    EXPECT_EQ(callback.events[0].value, UPDATE_DOWNLOADED);
}

TEST_F(DownloadTest, SameDayIsNotNeededAndNoInstalledBasesAlwaysDownloads) {
    std::string index = zep::testing::MakeIndex("18122026", "bases", "zep20sym.avc");
    CUpdateServer server(index, {{"/bases/zep20sym.avc", Reply::Ok("BASES")}});
    std::u16string url = Wide(server.Server().Url());
    EXPECT_EQ(downloadBases(url.c_str(), kDestination, Installed(18, 12, 2026)), UPDATE_NOT_NEEDED);
    EXPECT_EQ(Destination(), index);  // the index stays in the destination
    // When the date says no, the bases file is not requested at all.
    EXPECT_EQ(server.Targets().size(), 1u);
    // An index older than the installed bases counts as not needed too, so the comparison is by
    // order and not by equality.
    EXPECT_EQ(downloadBases(url.c_str(), kDestination, Installed(19, 12, 2026)), UPDATE_NOT_NEEDED);
    // Date 0 skips past the "not needed" result for the very index refused above, and the bases
    // then replace the index text in the destination.
    EXPECT_EQ(downloadBases(url.c_str(), kDestination, 0), UPDATE_DOWNLOADED);
    EXPECT_EQ(Destination(), "BASES");
}

TEST_F(DownloadTest, PathOfTheUpdateSourceIsThePrefixOfBothRequests) {
    CUpdateServer server(zep::testing::MakeIndex("18122026", "bases", "f.avc"),
                         {{"/mirror/zep/bases/f.avc", Reply::Ok("MIRRORED")}}, "/mirror/zep");
    std::u16string url = Wide(server.Server().Url() + "/mirror/zep");
    EXPECT_EQ(downloadBases(url.c_str(), kDestination, 0), UPDATE_DOWNLOADED);
    EXPECT_EQ(server.Targets(), (std::vector<std::string>{"/mirror/zep/index/mobile.xml", "/mirror/zep/bases/f.avc"}));
    EXPECT_EQ(Destination(), "MIRRORED");
}

TEST_F(DownloadTest, IndexValuesGoIntoTheRequestEncodedOrNotAtAll) {
    // The value holds the single byte E9, which must appear in the request as %E9, and the space
    // as %20. The server matches only that encoded form, so any other spelling ends in 404.
    CUpdateServer server(zep::testing::MakeIndex("18122026", "new bases", "z\xe9p.avc"),
                         {{"/new%20bases/z%E9p.avc", Reply::Ok("ENCODED")}});
    std::u16string url = Wide(server.Server().Url());
    EXPECT_EQ(downloadBases(url.c_str(), kDestination, 0), UPDATE_DOWNLOADED);
    EXPECT_EQ(Destination(), "ENCODED");

    // A line break inside the path would end the request line and start a header of its own. Such
    // a value must fail the update after the index was read and before a second request is sent,
    // hence the single target below.
    CUpdateServer control(zep::testing::MakeIndex("18122026", "bases\r\nX-Injected: 1", "f.avc"));
    url = Wide(control.Server().Url());
    EXPECT_EQ(downloadBases(url.c_str(), kDestination, 0), UPDATE_FAILED);
    EXPECT_EQ(control.Targets(), (std::vector<std::string>{"/index/mobile.xml"}));
}

TEST_F(DownloadTest, EveryFailureOfAServerIsUpdateFailed) {
    std::string index = zep::testing::MakeIndex("18122026", "bases", "f.avc");
    struct Case {
        const char* name;
        std::string index;
        std::map<std::string, Reply> files;
    } cases[] = {
        {"no index", "", {}},
        {"index without keys", "<Update/>", {}},
        {"no bases file", index, {}},
        {"bases cut short", index, {{"/bases/f.avc", Reply::CutShort(Bases(3000), 50000)}}},
        {"bases refused", index, {{"/bases/f.avc", Reply::Status(401, "Unauthorized")}}},
    };
    // Each case gets a fresh server. A body that ends early must not pass as downloaded, even
    // though part of it arrived.
    for (const auto& c : cases) {
        CUpdateServer server(c.index, c.files);
        std::u16string url = Wide(server.Server().Url());
        EXPECT_EQ(downloadBases(url.c_str(), kDestination, 0), UPDATE_FAILED) << c.name;
    }
    EXPECT_EQ(downloadBases(u"ftp://127.0.0.1", kDestination, 0), UPDATE_FAILED);
    // Null goes straight to the download here and fails; DownloadUpdate() would take the same null
    // as a request to walk the server list.
    EXPECT_EQ(downloadBases(nullptr, kDestination, 0), UPDATE_FAILED);
}

// Only E_ABORT from the connection turns into the aborted result, while another error is a plain
// failure. In both cases the link comes before any request, so the server sees none.
TEST_F(DownloadTest, AbortedLinkIsUpdateAbortedAndAsksNothing) {
    CUpdateServer server(zep::testing::MakeIndex("18122026", "bases", "f.avc"));
    std::u16string url = Wide(server.Server().Url());
    zep::SetConnMgrResultForTest(E_ABORT);
    EXPECT_EQ(downloadBases(url.c_str(), kDestination, 0), UPDATE_ABORTED);
    zep::SetConnMgrResultForTest(E_FAIL);
    EXPECT_EQ(downloadBases(url.c_str(), kDestination, 0), UPDATE_FAILED);
    EXPECT_TRUE(server.Targets().empty());
}

TEST_F(DownloadTest, ServerListIsWalkedFromTheTimeModuloItsLength) {
    std::string index = zep::testing::MakeIndex("18122026", "bases", "f.avc");
    CUpdateServer first(index, {{"/bases/f.avc", Reply::Ok("FROM FIRST")}});
    CUpdateServer second("");
    CUpdateServer third("");
    // The text before the first '$' is no entry, so first, second and third have the indexes 0, 1
    // and 2.
    WriteServerList("update servers$" + first.HostPort() + "$" + second.HostPort() + "$" + third.HostPort());

    // 5 % 3 == 2: the third entry first, then the first, where the walk ends.
    CRecordingCallback callback;
    EXPECT_EQ(zep::update::downloadFromServerList(kDestination, 0, &callback, 5), UPDATE_DOWNLOADED);
    ASSERT_EQ(callback.events.size(), 2u);
    EXPECT_EQ(callback.events[0].url, u"http://" + Wide(third.HostPort()));
    EXPECT_EQ(callback.events[0].value, UPDATE_FAILED);
    EXPECT_EQ(callback.events[1].url, u"http://" + Wide(first.HostPort()));
    EXPECT_EQ(callback.events[1].value, UPDATE_DOWNLOADED);
    // The entry after the successful one is left alone.
    EXPECT_TRUE(second.Targets().empty());
    EXPECT_EQ(Destination(), "FROM FIRST");

    // 4 % 3 == 1: the second, the third, then the first.
    CRecordingCallback again;
    EXPECT_EQ(zep::update::downloadFromServerList(kDestination, Installed(18, 12, 2026), &again, 4),
              UPDATE_NOT_NEEDED);
    ASSERT_EQ(again.events.size(), 3u);
    EXPECT_EQ(again.events[0].url, u"http://" + Wide(second.HostPort()));
    EXPECT_EQ(again.events[1].url, u"http://" + Wide(third.HostPort()));
    EXPECT_EQ(again.events[2].url, u"http://" + Wide(first.HostPort()));
    EXPECT_EQ(again.events[2].value, UPDATE_NOT_NEEDED);
}

TEST_F(DownloadTest, EveryEntryIsAskedOnceWhenAllFail) {
    CUpdateServer a(""), b(""), c("");
    WriteServerList("$" + a.HostPort() + "$" + b.HostPort() + "/mirror$" + c.HostPort());
    CRecordingCallback callback;
    // 3000000002 % 3 is 2, so the order is c, a, b. The value does not fit a signed 32-bit
    // integer: cut to one it would be -1294967294, whose remainder is -2 and no valid index.
    EXPECT_EQ(zep::update::downloadFromServerList(kDestination, 0, &callback, 3000000002), UPDATE_FAILED);
    ASSERT_EQ(callback.events.size(), 3u);
    EXPECT_EQ(callback.events[0].url, u"http://" + Wide(c.HostPort()));
    EXPECT_EQ(callback.events[1].url, u"http://" + Wide(a.HostPort()));
    EXPECT_EQ(callback.events[2].url, u"http://" + Wide(b.HostPort()) + u"/mirror");
    EXPECT_EQ(b.Targets().at(0), "/mirror/index/mobile.xml");
}

TEST_F(DownloadTest, AbortEndsTheWalk) {
    CUpdateServer a(""), b("");
    WriteServerList("$" + a.HostPort() + "$" + b.HostPort());
    zep::SetConnMgrResultForTest(E_ABORT);
    CRecordingCallback callback;
    EXPECT_EQ(zep::update::downloadFromServerList(kDestination, 0, &callback, 0), UPDATE_ABORTED);
    // A failed entry would lead on to b and a second event; an abort is final for the whole walk.
    ASSERT_EQ(callback.events.size(), 1u);
    EXPECT_EQ(callback.events[0].value, UPDATE_ABORTED);
}

// A list that exists but holds no entries is not treated like a missing one: the default server is
// not tried, and with nobody asked the callback hears nothing.
TEST_F(DownloadTest, ListWithoutEntriesFailsWithoutAskingAnyone) {
    for (const char* text : {"no dollar sign at all", ""}) {
        WriteServerList(text);
        CRecordingCallback callback;
        EXPECT_EQ(DownloadUpdate(u"", kDestination, 0, &callback), UPDATE_FAILED) << text;
        EXPECT_TRUE(callback.events.empty());
    }
}

TEST_F(DownloadTest, MissingListAsksTheDefaultServer) {
    CUpdateServer server(zep::testing::MakeIndex("18122026", "bases", "f.avc"),
                         {{"/bases/f.avc", Reply::Ok("DEFAULT")}});
    setenv("ZEP_UPDATE_SERVER", server.HostPort().c_str(), 1);
    CRecordingCallback callback;
    EXPECT_EQ(DownloadUpdate(u"", kDestination, 0, &callback), UPDATE_DOWNLOADED);
    EXPECT_EQ(Destination(), "DEFAULT");
    ASSERT_EQ(callback.events.size(), 1u);
    EXPECT_EQ(callback.events[0].url, u"http://" + Wide(server.HostPort()));
}

// Memory running out inside the library is a failed update for the host, never an exception
// out of the exports.
// Counts what it is told without allocating: it is called while allocations fail.
class CCountingCallback : public IUpdateCallback {
public:
    int OnUpdateEvent(int, int, const void*, int value) override {
        ++calls;
        last = value;
        return 0;
    }
    int calls = 0;
    int last = -1;
};

TEST_F(DownloadTest, MemoryRunningOutIsAFailedUpdateNotAnException) {
    CUpdateServer server(zep::testing::MakeIndex("18122026", "bases", "f.avc"),
                         {{"/bases/f.avc", Reply::Ok("BASES")}});
    WriteServerList("$" + server.HostPort());
    const std::u16string url = u"http://" + Wide(server.HostPort());
    // Different positions let the memory run out at different depths of the download.
    for (long nth : {1L, 3L, 10L, 30L}) {
        SCOPED_TRACE(nth);
        CCountingCallback callback;
        // Starting from the success value means a result that was never assigned fails the checks.
        UpdateResult viaUrl = UPDATE_DOWNLOADED, viaList = UPDATE_DOWNLOADED, plain = UPDATE_DOWNLOADED;
        {
            // The inner scope ends the failures before the checks, which may allocate themselves.
            // The URL and the list are prepared earlier for the same reason.
            zep::testing::CFailingAllocations failing(nth, 0);
            viaUrl = DownloadUpdate(url.c_str(), kDestination, 0, &callback);
        }
        {
            zep::testing::CFailingAllocations failing(nth, 0);
            viaList = DownloadUpdate(u"", kDestination, 0, nullptr);
        }
        {
            zep::testing::CFailingAllocations failing(nth, 0);
            plain = downloadBases(url.c_str(), kDestination, 0);
        }
        EXPECT_EQ(viaUrl, UPDATE_FAILED);
        EXPECT_EQ(viaList, UPDATE_FAILED);
        EXPECT_EQ(plain, UPDATE_FAILED);
        // The event is sent after the exception has been caught, so the host hears of the failure
        // exactly once.
        EXPECT_EQ(callback.calls, 1);
        EXPECT_EQ(callback.last, UPDATE_FAILED);
    }
}

// The list's buffer is not sized from the file: a list far larger than any list of 50 servers
// is read as far as its first 64 KiB, even where no such buffer can be had.
TEST_F(DownloadTest, AHugeServerListIsReadAsFarAsItsStart) {
    CUpdateServer server(zep::testing::MakeIndex("18122026", "bases", "f.avc"),
                         {{"/bases/f.avc", Reply::Ok("BASES")}});
    WriteServerList("$" + server.HostPort() + "$" + std::string(4 * 1024 * 1024, ' '));
    std::vector<std::string> entries;
    zep::update::ServerListStatus status;
    {
        // The 1 MiB limit lies between the 64 KiB that are read and the 4 MiB of the file, so a
        // buffer sized from the file would fail here.
        zep::testing::CFailingAllocations failing(0, 1024 * 1024);
        status = zep::update::loadServerList(u"\\Program Files\\ZEP\\list.vsl", &entries);
    }
    EXPECT_EQ(status, zep::update::ServerListStatus::Loaded);
    // The second entry is the run of spaces, cut where reading stops: with a five-digit port it
    // has 65536 - 17 = 65519 characters.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], server.HostPort());
    // The real clock picks the start, so the blank entry may come first; it fails and the walk
    // goes on to the server.
    EXPECT_EQ(DownloadUpdate(u"", kDestination, 0, nullptr), UPDATE_DOWNLOADED);
    EXPECT_EQ(Destination(), "BASES");
}

TEST(IndexTargetTest, EncodesSpacesAndHighBytesAndRefusesControls) {
    using zep::update::indexPathToTarget;
    EXPECT_EQ(indexPathToTarget(u"/plain/path-1_2.avc"), u"/plain/path-1_2.avc");
    // Characters become bytes of the ANSI code page, not UTF-8: the euro sign gives the one byte
    // %80.
    EXPECT_EQ(indexPathToTarget(u"/a b/\u00e9\u20ac"), u"/a%20b/%E9%80");
    // The length 4 is given because the string would otherwise end at its NUL and lose the
    // character under test.
    for (std::u16string bad : std::vector<std::u16string>{u"/a\tb", u"/a\rb", std::u16string(u"/a\0b", 4),
                                                          u"/a\u007fb", u"/a\u0085b"})
        EXPECT_FALSE(indexPathToTarget(bad).has_value());
}

}  // namespace
