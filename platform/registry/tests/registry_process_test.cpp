// The registry across real processes: the device tool and a helper program change it while this
// process reads, and a writer is killed with SIGKILL in the middle of its changes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "stress_value.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"
#include "zep/winreg.h"

namespace {

using zep::UniqueKey;
using zep::testing::BinaryDir;
using zep::testing::ChildProcess;

// Fixture whose child processes work on the same registry as the test itself: each test has its
// own TempDevice, and both the device tool and the helper are given its root on their command
// line.
class RegistryProcessTest : public ::testing::Test {
protected:
    // Runs the device tool on this test's device; its exit code and first line of output.
    int Tool(const std::vector<std::string>& args, std::string* line = nullptr) {
        // The device option goes ahead of the command, so the tool opens this test's store.
        std::vector<std::string> all = {"--device", device_.Root()};
        all.insert(all.end(), args.begin(), args.end());
        ChildProcess tool(BinaryDir() + "/zepdevice", all);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns an int.
        EXPECT_TRUE(tool.Started());
        std::string first = tool.ReadLine();
        if (line) *line = first;
        return tool.Wait();
    }
    // The helper takes the device root as its plain first argument and the command as its second,
    // without the tool's "--device".
    std::vector<std::string> Helper(const std::vector<std::string>& args) {
        std::vector<std::string> all = {device_.Root()};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    static std::string HelperPath() { return BinaryDir() + "/zepreghelper"; }

    zep::testing::TempDevice device_;
};

TEST_F(RegistryProcessTest, AValueSetInOneProcessIsReadInAnotherAtOnce) {
    ASSERT_EQ(Tool({"reg", "set", "HKCU\\Software\\Shared", "Flags", "REG_DWORD", "7"}), 0);
    // This process holds the key open while the other process changes its value.
    UniqueKey key;
    // Path and value name are written in another case than the tool used, so matching without case
    // is checked across processes too.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\shared", 0, 0, key.put()), ERROR_SUCCESS);
    DWORD value = 0, size = sizeof(value), type = 0;
    ASSERT_EQ(RegQueryValueExW(key.get(), u"FLAGS", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 7u);
    // "0x10" is hexadecimal for 16. The handle stays open over the change, so a 7 still cached
    // here would fail the next query.
    ASSERT_EQ(Tool({"reg", "set", "HKCU\\Software\\Shared", "Flags", "REG_DWORD", "0x10"}), 0);
    ASSERT_EQ(RegQueryValueExW(key.get(), u"Flags", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 16u);

    // And the other way round.
    const std::u16string folder = u"\\Program Files\\ZEP";
    // A null name addresses the default value. The size is in bytes and counts the terminator: 18
    // characters plus one, times two, is 38.
    ASSERT_EQ(RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    std::string line;
    // Without a value name the tool reads the default value, and it prints the hive's full name
    // whether or not it was given in short.
    ASSERT_EQ(Tool({"reg", "get", "HKEY_CURRENT_USER\\Software\\Shared"}, &line), 0);
    EXPECT_EQ(line, "HKEY_CURRENT_USER\\Software\\Shared (default) REG_SZ \\Program Files\\ZEP");

    // A key deleted by the other process is deleted for this one's handle.
    ASSERT_EQ(Tool({"reg", "delete", "HKCU\\Software\\Shared"}), 0);
    // The open handle gives ERROR_KEY_DELETED, which tells a deleted key from a missing value
    // (ERROR_FILE_NOT_FOUND).
    EXPECT_EQ(RegQueryValueExW(key.get(), u"Flags", nullptr, &type, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(Tool({"reg", "get", "HKCU\\Software\\Shared", "Flags"}), 1);
}

TEST_F(RegistryProcessTest, TheToolRefusesWrongArguments) {
    // Each entry has its own reason to be refused, such as a missing key, an unsupported type,
    // 4294967296 being one more than a DWORD holds, "g" being no hex digit, or a bare hive where a
    // key below it is needed.
    const std::vector<std::vector<std::string>> wrong = {
        {"reg"},
        {"reg", "get"},
        {"reg", "set", "HKCU\\Software\\X", "v", "REG_QWORD", "1"},
        {"reg", "set", "HKCU\\Software\\X", "v", "REG_DWORD", "4294967296"},
        {"reg", "set", "HKCU\\Software\\X", "v", "REG_BINARY", "0g"},
        {"reg", "set", "HKCU", "v", "REG_SZ", "x"},
        {"reg", "get", "HKEY_USERS\\X"},
        {"reg", "delete", "HKLM"},
        {"reg", "rename", "HKCU\\Software\\X"},
        {"regsvr"},
    };
    for (const auto& args : wrong) EXPECT_EQ(Tool(args), 2) << args.back();
    // The arguments are well formed here and the work itself fails, so the exit code is 1 and not
    // 2.
    EXPECT_EQ(Tool({"regsvr", "nosuchmodule.dll"}), 1);
}

TEST_F(RegistryProcessTest, VolatileKeysAreGoneForEveryProcessAfterTheDrop) {
    UniqueKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tervandel Lab\\Tervandel AV\\5.5\\Antispam", 0,
                              nullptr, REG_OPTION_VOLATILE, 0, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    DWORD flags = 1;
    ASSERT_EQ(RegSetValueExW(key.get(), u"Flags", 0, REG_DWORD, reinterpret_cast<BYTE*>(&flags), 4), ERROR_SUCCESS);
    const std::string path = "HKCU\\Software\\Tervandel Lab\\Tervandel AV\\5.5\\Antispam";
    // A lasting value beside the volatile key shows afterwards that the drop is selective.
    ASSERT_EQ(Tool({"reg", "set", "HKCU\\Software\\Lasting", "v", "REG_SZ", "kept"}), 0);
    EXPECT_EQ(Tool({"reg", "get", path, "Flags"}), 0);

    // The drop runs in a process of its own, so this process can learn of it only through the
    // shared store.
    ChildProcess boot(HelperPath(), Helper({"drop-volatile"}));
    EXPECT_EQ(boot.ReadLine(), "dropped");
    ASSERT_EQ(boot.Wait(), 0);
    EXPECT_EQ(Tool({"reg", "get", path, "Flags"}), 1);
    DWORD size = 0;
    // The handle was opened before the drop and must now report its key as deleted.
    EXPECT_EQ(RegQueryValueExW(key.get(), u"Flags", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    std::string line;
    EXPECT_EQ(Tool({"reg", "get", "HKCU\\Software\\Lasting", "v"}, &line), 0);
    EXPECT_EQ(line, "HKEY_CURRENT_USER\\Software\\Lasting v REG_SZ kept");
}

// Every "Gen" holds a whole value of one round no later than the counter's next round.
void ExpectStressKeysWhole(DWORD counter) {
    UniqueKey stress;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Stress", 0, 0, stress.put()), ERROR_SUCCESS);
    for (DWORD k = 0; k < 4; ++k) {
        std::u16string name = u"K" + std::u16string(1, static_cast<char16_t>(u'0' + k));
        UniqueKey key;
        if (RegOpenKeyExW(stress.get(), name.c_str(), 0, 0, key.put()) != ERROR_SUCCESS) continue;  // not yet written
        // The 16 spare bytes let a value that is slightly too long be read whole and fail on its
        // size below, not with ERROR_MORE_DATA.
        std::vector<BYTE> data(zep::testing::kStressValueSize + 16);
        DWORD size = static_cast<DWORD>(data.size());
        ASSERT_EQ(RegQueryValueExW(key.get(), u"Gen", nullptr, nullptr, data.data(), &size), ERROR_SUCCESS);
        ASSERT_EQ(size, zep::testing::kStressValueSize);
        data.resize(size);
        DWORD round = 0;
        // The value names its own round in its first four bytes, and the whole expected content is
        // rebuilt from that. Rounds written to one key are at least 4 apart, which shifts the
        // following bytes by 4 * 31 = 124, so a mix of two rounds does not compare equal.
        std::memcpy(&round, data.data(), sizeof(round));
        EXPECT_EQ(data, zep::testing::StressValue(round)) << "K" << k;
        EXPECT_LE(round, counter + 1);
        EXPECT_EQ(round % 4, k);
    }
    // The rebuilt key is readable in whatever state the writer left it.
    for (DWORD i = 0;; ++i) {
        WCHAR name[16];
        DWORD nameSize = 16;
        UniqueKey tmp;
        // "Tmp" is opened afresh on each pass. It may be missing altogether, since the writer
        // deletes it before it makes it again, and it may hold fewer than its four values.
        if (RegOpenKeyExW(stress.get(), u"Tmp", 0, 0, tmp.put()) != ERROR_SUCCESS) break;
        LONG rc = RegEnumValueW(tmp.get(), i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
    }
}

TEST_F(RegistryProcessTest, AWriterKilledAtRandomMomentsLeavesEachValueOldOrNew) {
    // The fixed seed repeats the same pauses in each test run, though where a kill lands still
    // depends on timing.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(1, 60);
    DWORD lastStored = 0;
    // The runs share one device, so each writer goes on from the counter the one before it left.
    for (int run = 0; run < 12; ++run) {
        ChildProcess writer(HelperPath(), Helper({"write-loop"}));
        ASSERT_TRUE(writer.Started());
        // Let it store a round first, so that every run kills it in the middle of its work.
        std::string first = writer.ReadLine();
        ASSERT_FALSE(first.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        writer.Kill();
        // What it printed before it died is what it stored; its last round may be stored too.
        DWORD printed = static_cast<DWORD>(std::stoul(first));
        // Lines written before the kill can still be read from the pipe; an empty line marks the
        // end of the output.
        for (std::string line = writer.ReadLine(); !line.empty(); line = writer.ReadLine())
            printed = static_cast<DWORD>(std::stoul(line));
        writer.Wait();
        // A writer starts at the stored counter plus one, so even its first printed round must be
        // beyond the last run's counter.
        ASSERT_GT(printed, lastStored);

        UniqueKey stress;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Stress", 0, 0, stress.put()), ERROR_SUCCESS);
        DWORD counter = 0, size = sizeof(counter);
        ASSERT_EQ(RegQueryValueExW(stress.get(), u"Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &size),
                  ERROR_SUCCESS);
        // The writer stores the counter before it prints the round. Killed between the two in
        // round 41, it leaves 40 printed and 41 stored.
        EXPECT_TRUE(counter == printed || counter == printed + 1) << counter << " after " << printed;
        ExpectStressKeysWhole(counter);
        lastStored = counter;
    }
    // The store still takes changes.
    EXPECT_EQ(Tool({"reg", "set", "HKCU\\Software\\Stress", "After", "REG_SZ", "ok"}), 0);
}

TEST_F(RegistryProcessTest, EnumerationWhileAnotherProcessDeletes) {
    constexpr int kSubkeys = 500;
    std::set<std::u16string> created;
    {
        UniqueKey parent;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Enum", 0, nullptr, 0, 0, nullptr, parent.put(), nullptr),
                  ERROR_SUCCESS);
        for (int i = 0; i < kSubkeys; ++i) {
            std::u16string name = zep::Utf8ToWide("Sub" + std::to_string(i));
            UniqueKey sub;
            ASSERT_EQ(RegCreateKeyExW(parent.get(), name.c_str(), 0, nullptr, 0, 0, nullptr, sub.put(), nullptr),
                      ERROR_SUCCESS);
            // The value repeats the number in the subkey's name, so that a subkey found later can
            // be checked against its own name.
            DWORD v = static_cast<DWORD>(i);
            ASSERT_EQ(RegSetValueExW(sub.get(), u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
            created.insert(name);
        }
    }
    UniqueKey parent;
    // Opened before the deleter starts, so that the end of the parent key shows up as
    // ERROR_KEY_DELETED on this handle.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Enum", 0, 0, parent.put()), ERROR_SUCCESS);
    ChildProcess deleter(HelperPath(), Helper({"delete-subkeys", "Software\\Enum"}));
    ASSERT_TRUE(deleter.Started());

    int passes = 0;
    LONG rc = ERROR_SUCCESS;
    // The deleter removes the parent last, so that result means all its work is done.
    while (rc != ERROR_KEY_DELETED) {
        ++passes;
        // Deletes shift the indexes during a pass, so subkeys may be skipped. The test therefore
        // checks what it finds and not how many.
        for (DWORD i = 0;; ++i) {
            WCHAR name[256];
            DWORD size = 256;
            rc = RegEnumKeyExW(parent.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (rc != ERROR_SUCCESS) break;
            std::u16string found(name, size);
            ASSERT_EQ(created.count(found), 1u) << zep::WideToUtf8(found);
            // A subkey found may be gone a moment later, never damaged.
            UniqueKey sub;
            LONG open = RegOpenKeyExW(parent.get(), name, 0, 0, sub.put());
            // ERROR_FILE_NOT_FOUND means the subkey went after it was listed; ERROR_KEY_DELETED
            // means the parent went too.
            ASSERT_TRUE(open == ERROR_SUCCESS || open == ERROR_FILE_NOT_FOUND || open == ERROR_KEY_DELETED) << open;
            if (open != ERROR_SUCCESS) continue;
            DWORD v = 0, vsize = 4;
            LONG query = RegQueryValueExW(sub.get(), u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &vsize);
            // ERROR_FILE_NOT_FOUND is not accepted here: it would mean a key that still exists but
            // has lost its value, a delete seen half done.
            ASSERT_TRUE(query == ERROR_SUCCESS || query == ERROR_KEY_DELETED) << query;
            if (query == ERROR_SUCCESS) {
                EXPECT_EQ(zep::Utf8ToWide("Sub" + std::to_string(v)), found);
            }
        }
        // Running out of items ends this pass and starts another; a deleted parent ends the outer
        // loop.
        ASSERT_TRUE(rc == ERROR_NO_MORE_ITEMS || rc == ERROR_KEY_DELETED) << rc;
    }
    // The helper prints this after the parent's delete has succeeded, so the open below must find
    // nothing.
    EXPECT_EQ(deleter.ReadLine(), "done");
    EXPECT_EQ(deleter.Wait(), 0);
    EXPECT_GE(passes, 1);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Enum", 0, 0, &gone), ERROR_FILE_NOT_FOUND);
}

}  // namespace
