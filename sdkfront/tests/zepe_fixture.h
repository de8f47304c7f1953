// The SDK front as the resident service uses it: zepe.dll loaded by name in a device of the
// test's own, every export bound by name, bases built in-process, and a client callback that
// records every event and answers as the test says.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bases_writer.h"
#include "zep/fileapi.h"
#include "zep/module.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"
#include "zep/zepe/zepe.h"

namespace zepe::testing {

// How long a test waits for an event, a trace line or a requester's answer: generous, since
// the scanning side polls its channels every 2 s and a loaded host (or the sanitizer build)
// slows every hop; a wait ends as soon as what it waits for is there.
inline constexpr std::chrono::seconds kEventWait{60};

// The public test file, put together here so that no file of the repository holds it.
inline std::string TestFileText() {
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-" + "TEST-FILE!$" + "H+H*";
}

// Bases with one record for the test file's first 32 bytes.
inline std::vector<std::uint8_t> TestBases() {
    CBasesWriter writer;
    std::istringstream in("date 2012-01-15\nsig AV-Test-File.Standard " + BasesHex(TestFileText().substr(0, 32)) + "\n");
    std::string error;
    EXPECT_TRUE(ParseBasesDescription(in, writer, &error)) << error;
    return writer.Build();
}

struct RecordedEvent {
    int ev;
    int par;
    std::string name;
    std::string extra;
    int id;
    int monitorID;
};

// Every export of the library, bound by name as the service binds them.
struct ZepeLibrary {
    HMODULE module = nullptr;
    InitializeProc Initialize = nullptr;
    UninitializeProc Uninitialize = nullptr;
    AddDefaultMonitorProc AddDefaultMonitor = nullptr;
    RemoveMonitorProc RemoveMonitor = nullptr;
    ScanFileOnDemandProc ScanFile = nullptr;
    ScanMemoryRegionProc ScanMemory = nullptr;
    ScanStreamProc ScanStream = nullptr;
    NotImplementedProc NotImplemented12 = nullptr;
    GetVersionProc GetInterfaceVersion = nullptr;
    NotImplementedProc NotImplemented14 = nullptr;
    GetBasesInfoProc GetBasesInfo = nullptr;
    ReloadBasesProc ReloadBases = nullptr;
    GetPathProc GetBasesPath = nullptr;
    SetPathProc SetBasesPath = nullptr;
    GetPathProc GetTempFolder = nullptr;
    SetPathProc SetTempFolder = nullptr;
    TwoIgnoredProc Ignored25 = nullptr;
    SetNumberProc SetQueueLimit = nullptr;
    GetVersionProc GetQueueLimit = nullptr;
    NoArgumentsProc WaitForAllScans = nullptr;
    CancelScanProc CancelScan = nullptr;
    TwoIgnoredProc Ignored30 = nullptr;
    TwoIgnoredProc Ignored31 = nullptr;
    AddMonitorProc AddMonitor = nullptr;
    SetNumberProc SetSlowdownLevel = nullptr;
    GetVersionProc GetSlowdownLevel = nullptr;
    NoArgumentsProc CancelAllScans = nullptr;
    ScanSystemMemoryProc ScanSystemMemory = nullptr;
    SetQuarantineProc SetQuarantine = nullptr;
    SetLogCallbackProc SetLogCallback = nullptr;
    GetVersionProc GetSdkVersion = nullptr;

    template <class Proc>
    void Bind(Proc* proc, const char* name) {
        *proc = reinterpret_cast<Proc>(GetProcAddress(module, name));
        EXPECT_NE(*proc, nullptr) << name;
    }

    bool Load() {
        module = LoadLibraryW(u"zepe.dll");
        if (!module) return false;
        Bind(&Initialize, "zepef02");
        Bind(&Uninitialize, "zepef03");
        Bind(&AddDefaultMonitor, "zepef05");
        Bind(&RemoveMonitor, "zepef06");
        Bind(&ScanFile, "zepef08");
        Bind(&ScanMemory, "zepef09");
        Bind(&ScanStream, "zepef10");
        Bind(&NotImplemented12, "zepef12");
        Bind(&GetInterfaceVersion, "zepef13");
        Bind(&NotImplemented14, "zepef14");
        Bind(&GetBasesInfo, "zepef15");
        Bind(&ReloadBases, "zepef16");
        Bind(&GetBasesPath, "zepef18");
        Bind(&SetBasesPath, "zepef20");
        Bind(&GetTempFolder, "zepef22");
        Bind(&SetTempFolder, "zepef24");
        Bind(&Ignored25, "zepef25");
        Bind(&SetQueueLimit, "zepef26");
        Bind(&GetQueueLimit, "zepef27");
        Bind(&WaitForAllScans, "zepef28");
        Bind(&CancelScan, "zepef29");
        Bind(&Ignored30, "zepef30");
        Bind(&Ignored31, "zepef31");
        Bind(&AddMonitor, "zepef33");
        Bind(&SetSlowdownLevel, "zepef34");
        Bind(&GetSlowdownLevel, "zepef35");
        Bind(&CancelAllScans, "zepef36");
        Bind(&ScanSystemMemory, "zepef37");
        Bind(&SetQuarantine, "zepef38");
        Bind(&SetLogCallback, "zepef39");
        Bind(&GetSdkVersion, "zepef40");
        return true;
    }
};

// The client: records every event; EVENT_DETECT is answered with detectAnswer, and a test may
// hold the callback at an event until it releases it.
class Client {
public:
    static Client& Instance() {
        static Client client;
        return client;
    }

    static int Callback(int ev, int par, const WCHAR* name, const void* extra, int id, int monitorID,
                        std::intptr_t context) {
        return Instance().OnEvent(ev, par, name, static_cast<const WCHAR*>(extra), id, monitorID, context);
    }

    void Reset() {
        std::lock_guard<std::mutex> hold(lock_);
        events_.clear();
        detectAnswer = 0;
        holdAt = 0;
        held_ = false;
        released_ = false;
        contexts_.clear();
    }

    int OnEvent(int ev, int par, const WCHAR* name, const WCHAR* extra, int id, int monitorID, std::intptr_t context) {
        std::unique_lock<std::mutex> hold(lock_);
        events_.push_back({ev, par, name ? zep::WideToUtf8(name) : "", extra ? zep::WideToUtf8(extra) : "", id,
                           monitorID});
        contexts_.push_back(context);
        changed_.notify_all();
        if (holdAt != 0 && ev == holdAt && !released_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(hold, [&] { return released_; });
        }
        return ev == EVENT_DETECT ? detectAnswer.load() : 0;
    }

    // Waits until an event matching the predicate was recorded (up to kEventWait).
    bool WaitFor(const std::function<bool(const RecordedEvent&)>& match) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, kEventWait, [&] {
            for (const RecordedEvent& event : events_)
                if (match(event)) return true;
            return false;
        });
    }
    bool WaitForEvent(int ev, int id) {
        return WaitFor([&](const RecordedEvent& e) { return e.ev == ev && e.id == id; });
    }
    bool WaitHeld() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, kEventWait, [&] { return held_; });
    }
    void Release() {
        std::lock_guard<std::mutex> hold(lock_);
        released_ = true;
        changed_.notify_all();
    }

    std::vector<RecordedEvent> Events() {
        std::lock_guard<std::mutex> hold(lock_);
        return events_;
    }
    std::vector<RecordedEvent> EventsOf(int id) {
        std::vector<RecordedEvent> out;
        for (const RecordedEvent& event : Events())
            if (event.id == id) out.push_back(event);
        return out;
    }
    int Count(int ev, int id) {
        int count = 0;
        for (const RecordedEvent& event : EventsOf(id)) count += event.ev == ev;
        return count;
    }
    std::vector<std::intptr_t> Contexts() {
        std::lock_guard<std::mutex> hold(lock_);
        return contexts_;
    }

    std::atomic<int> detectAnswer{0};
    std::atomic<int> holdAt{0};

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
    std::vector<std::intptr_t> contexts_;
    bool held_ = false;
    bool released_ = false;
};

// The log callback: every line, for the tests that follow the trace.
class LogLines {
public:
    static LogLines& Instance() {
        static LogLines lines;
        return lines;
    }
    static void Callback(const char* line) { Instance().Add(line); }

    void Add(const char* line) {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.emplace_back(line);
        changed_.notify_all();
    }
    bool WaitFor(const std::string& text) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, kEventWait, [&] { return IndexLocked(text) >= 0; });
    }
    // The index of the first line that holds the text, or -1.
    int Index(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock_);
        return IndexLocked(text);
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }

private:
    int IndexLocked(const std::string& text) const {
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

class ZepeTest : public ::testing::Test {
protected:
    void SetUp() override {
        zep::SetProcessImagePath(u"\\Program Files\\ZEP\\ZEPMain7.exe");
        // The device manager, which the packet filter's client is injected into.
        ::setenv("ZEP_DEVICE", device.Root().c_str(), 1);
        if (WithDeviceManager()) {
            deviceManager = std::make_unique<zep::testing::ChildProcess>(zep::testing::BinaryDir() + "/zepdevmgr",
                                                                         std::vector<std::string>{});
            ASSERT_EQ(deviceManager->ReadLine(), "ready");
        }
        // The file-system server, which the file monitor is injected into.
        if (WithFileSystemServer()) {
            fileSystemServer = std::make_unique<zep::testing::ChildProcess>(
                zep::testing::BinaryDir() + "/zepfilesys", std::vector<std::string>{});
            ASSERT_EQ(fileSystemServer->ReadLine(), "ready");
        }
        Client::Instance().Reset();
        ASSERT_TRUE(zepe.Load());
        ASSERT_TRUE(CreateDirectoryW(u"\\Temp", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        WriteBases(u"\\bases.set", TestBases());
    }
    void TearDown() override {
        if (initialised) {
            EXPECT_EQ(zepe.Uninitialize(), 0);
        }
        zepe.SetQuarantine(nullptr);
        if (zepe.module) FreeLibrary(zepe.module);
        deviceManager.reset();
        fileSystemServer.reset();
        ::unsetenv("ZEP_DEVICE");
    }
    virtual bool WithDeviceManager() const { return true; }
    virtual bool WithFileSystemServer() const { return true; }

    HRESULT Start(const WCHAR* bases = u"\\bases.set") {
        const HRESULT started = zepe.Initialize(u"\\Temp", bases, &Client::Callback, 77);
        initialised = started == S_OK || started == E_UNEXPECTED;
        return started;
    }
    void Stop() {
        EXPECT_EQ(zepe.Uninitialize(), 0);
        initialised = false;
    }

    static void WriteBases(const WCHAR* path, const std::vector<std::uint8_t>& bytes) {
        WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
    }
    static void WriteFileBytes(const WCHAR* path, const std::string& bytes) {
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << zep::WideToUtf8(path);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    // zepe.ini beside the executable (the process image "\\Program Files\\ZEP\\ZEPMain7.exe").
    static void WriteIni(const std::string& text) {
        CreateDirectoryW(u"\\Program Files", nullptr);
        CreateDirectoryW(u"\\Program Files\\ZEP", nullptr);
        WriteFileBytes(u"\\Program Files\\ZEP\\zepe.ini", text);
    }
    // Holds the client at the first EVENT_OBJECT_START of a folder scan that is not waited for.
    void StartHeldScan(int id) {
        Client::Instance().holdAt = EVENT_OBJECT_START;
        ASSERT_EQ(zepe.ScanFile(u"\\Scan", 1000, 0, 0, 0, id, nullptr), S_OK);
        ASSERT_TRUE(Client::Instance().WaitHeld());
    }
    void MakeScanFolder() {
        MakeFolder(u"\\Scan");
        MakeFolder(u"\\Scan\\sub");
        WriteFileBytes(u"\\Scan\\readme.txt", std::string(500, 'r'));
        WriteFileBytes(u"\\Scan\\sub\\found.com", TestFileText());
    }
    static bool Exists(const WCHAR* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }
    static void MakeFolder(const WCHAR* path) { CreateDirectoryW(path, nullptr); }

    zep::testing::TempDevice device;
    std::unique_ptr<zep::testing::ChildProcess> deviceManager;
    std::unique_ptr<zep::testing::ChildProcess> fileSystemServer;
    ZepeLibrary zepe;
    bool initialised = false;
};

}  // namespace zepe::testing
