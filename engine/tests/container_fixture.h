// Containers made with real tools (zip, gcab, Python's zipfile) at test time, scanned through
// the object scanner with a bases of one test signature, and walked handler by handler.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "object_scanner.h"
#include "signature_engine.h"
#include "zep/fileapi.h"
#include "zep/torvik/format_handler.h"

// Stands where a real sample has its code: at the start of the file. The bases give such files
// a file type of their own and keep the signature in that type's group, so that a container
// which holds the bytes as they are (a stored member) does not match by itself.
inline const std::string kTestSignature = "ZEPTESTSIGNATURE";
inline const std::string kInfectedText =
    kTestSignature + " -- a test file that the bases detect\n" + std::string(200, '-') + "\n";

struct ScanOutcome {
    int result = -1;
    std::vector<std::u16string> detected;  // names that EVENT_DETECT gave
    std::vector<std::u16string> scanned;   // names that EVENT_OBJECT_START gave
};

struct WalkedMember {
    std::u16string name;
    std::string bytes;
};

struct WalkOutcome {
    bool accepted = false;
    std::vector<WalkedMember> members;
    int last = 0;  // what the last Next returned
};

class ContainerTest : public ::testing::Test {
protected:
    ContainerTest() {
        std::filesystem::create_directories(device.Host("work"));
        std::filesystem::create_directories(device.Host("Temp"));
    }

    // Host path of a file in the work folder.
    std::string Work(const std::string& name) const { return device.Host("work/" + name); }
    static std::u16string DeviceWork(const std::string& name) { return u"\\work\\" + zep::Utf8ToWide(name); }

    void WriteWork(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(Work(name)).parent_path());
        std::ofstream(Work(name), std::ios::binary) << bytes;
    }
    std::string ReadWork(const std::string& name) const {
        std::ifstream in(Work(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs a shell command in the work folder.
    void Run(const std::string& command) const {
        const std::string line = "cd '" + Work("") + "' && " + command + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }
    // Runs a Python script in the work folder.
    void Python(const std::string& script) const {
        WriteWork("make.py", "import zipfile, io, os, struct\n" + script);
        Run("python3 make.py");
    }

    std::unique_ptr<ObjectScanner> Scanner() {
        WriteHostFile(device.Host("bases.avc"),
                      BuildBases("type 1 0 " + Hex(kTestSignature.substr(0, 4)) + "\n" +
                                 "sig Test.Container.Sig " + Hex(kTestSignature) + " group=1\n"));
        auto scanner = std::make_unique<ObjectScanner>(
            &CReportScript::Callback, script.Context(),
            std::make_unique<SignatureEngine>(&CReportScript::Callback, script.Context()));
        EXPECT_EQ(scanner->LoadBases(u"\\bases.avc"), 0);
        EXPECT_EQ(scanner->SetTempFolder(u"\\Temp"), 0);
        return scanner;
    }

    ScanOutcome Scan(const std::string& name, std::uint32_t flags = SCAN_FLAG_ARCHIVES) {
        auto scanner = Scanner();
        CScanObject scan = MakeScanRequest();
        scan.result = ZEP_S_R_CLEAN;
        scan.flags = flags;
        zep::WideCopy(scan.name, SCAN_NAME_CHARS, DeviceWork(name));
        script.Reset();
        EXPECT_EQ(scanner->scan_file(&scan), 0);
        ScanOutcome outcome;
        outcome.result = scan.result;
        for (const ReportedEvent& e : script.events) {
            if (e.ev == EVENT_DETECT) outcome.detected.push_back(e.name);
            if (e.ev == EVENT_OBJECT_START) outcome.scanned.push_back(e.name);
        }
        return outcome;
    }

    // Walks a container with one handler, reading every member whole; during runs while each
    // member is out, before it is deleted.
    template <class Handler>
    WalkOutcome Walk(const std::string& name, const std::function<void()>& during = {}) {
        WalkOutcome outcome;
        FileIoObject container;
        EXPECT_EQ(container.Open(DeviceWork(name).c_str(), GENERIC_READ, OPEN_EXISTING), 0) << name;
        container.SetName(DeviceWork(name).c_str());
        Handler handler;
        outcome.accepted = handler.Open(&container);
        if (!outcome.accepted) return outcome;
        EXPECT_EQ(handler.Bind(&container, u"\\Temp"), 0);
        for (int guard = 0; guard < 100000; ++guard) {
            IoObject* child = nullptr;
            outcome.last = handler.Next(&child);
            if (outcome.last != 0) break;
            WalkedMember member;
            member.name = child->Name();
            DWORD size = 0;
            EXPECT_EQ(child->GetSize(&size), 0);
            member.bytes.resize(size);
            DWORD done = 0;
            while (done < size) {
                DWORD count = 0;
                if (child->ReadAt(done, member.bytes.data() + done, size - done, &count) != 0 || count == 0) break;
                done += count;
            }
            EXPECT_EQ(done, size);
            outcome.members.push_back(std::move(member));
            if (during) during();
            delete child;
            handler.DeleteLastChild();
        }
        return outcome;
    }

    // Every file and folder left below a host folder of the device.
    std::vector<std::string> LeftIn(const std::string& folder) const {
        std::vector<std::string> left;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(device.Host(folder), ignored))
            left.push_back(entry.path().lexically_relative(device.Root()).string());
        return left;
    }

    // No file whose name holds text exists in the device or beside it.
    void ExpectNoFileNamed(const std::string& text) const {
        for (const std::string& path : LeftIn("")) EXPECT_EQ(path.find(text), std::string::npos) << path;
        const std::filesystem::path beside = std::filesystem::path(device.Root()).parent_path();
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(beside, ignored))
            EXPECT_EQ(entry.path().filename().string().find(text), std::string::npos) << entry.path();
    }

    zep::testing::TempDevice device;
    CReportScript script;
};

inline std::u16string U(const std::string& text) { return zep::Utf8ToWide(text); }

// Bytes that compress somewhat but not to nothing: a pattern of pseudo-random words that
// repeats with a period, so that matches reach back across data blocks.
inline std::string Patterned(std::size_t size, std::size_t period = 12000, std::uint32_t seed = 7) {
    std::string bytes(size, 0);
    std::uint32_t x = seed;
    std::string unit(period, 0);
    for (auto& c : unit) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    for (std::size_t i = 0; i < size; ++i) bytes[i] = unit[i % period];
    return bytes;
}
