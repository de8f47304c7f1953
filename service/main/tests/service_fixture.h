// A booted test device with the suite installed, the device tool run from the test, and the
// event log's records read back by their format.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "zep/process.h"
#include "zep/store/event_log_format.h"
#include "zep/testing/eventually.h"
#include "zep/testing/temp_device.h"

extern char** environ;

namespace zep::service::testing {

inline constexpr char16_t kServiceImage[] = u"\\Program Files\\ZEP\\ZEPMain7.exe";

struct LoggedEvent {
    BYTE type;
    std::vector<DWORD> numbers;  // the u32 fields in order
};

class BootedDevice : public ::testing::Test {
protected:
    zep::testing::TempDevice device;

    void SetUp() override {
        ASSERT_EQ(Tool({"create"}), 0);
        ASSERT_EQ(Tool({"install"}), 0);
        ASSERT_EQ(Tool({"boot"}), 0);
    }
    ~BootedDevice() override { zep::EndDeviceProcesses(0); }

    int Tool(const std::vector<std::string>& words, std::string* output = nullptr) {
        std::string program = zep::testing::BinaryDir() + "/zepdevice";
        std::string outFile = device.Root() + ".out";
        std::vector<std::string> args{program, "--device", device.Root()};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) return -1;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
        }
        if (output) *output = zep::testing::ReadHostFile(outFile);
        ::unlink(outFile.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int ServiceProcesses() {
        int count = 0;
        for (const auto& p : zep::ListDeviceProcesses())
            if (p.image == kServiceImage) ++count;
        return count;
    }

    // Every record of both log files of the default reports folder, older file first.
    std::vector<LoggedEvent> Logged() {
        std::vector<LoggedEvent> events;
        for (const char* name : {"zepee-0.log", "zepee-1.log"}) {
            std::string b = zep::testing::ReadHostFile(device.Host(std::string("Program Files/ZEP/ZEP Reports/") + name));
            if (b.size() < sizeof(EventLogHeader)) continue;
            EventLogHeader header;
            std::memcpy(&header, b.data(), sizeof header);
            for (DWORD slot = 0; slot < header.count; ++slot) {
                EventIndexEntry entry;
                std::memcpy(&entry, b.data() + EventLogIndexEnd(slot), sizeof entry);
                EventRecordHeader record;
                std::memcpy(&record, b.data() + entry.offset, sizeof record);
                LoggedEvent event{entry.type, {}};
                std::size_t at = entry.offset + sizeof record;
                for (WORD f = 0; f < record.fieldCount; ++f) {
                    EventFieldHeader field;
                    std::memcpy(&field, b.data() + at, sizeof field);
                    at += sizeof field;
                    if (field.type == EVENT_FIELD_U32) {
                        DWORD value;
                        std::memcpy(&value, b.data() + at, 4);
                        event.numbers.push_back(value);
                    }
                    at += field.size;
                }
                events.push_back(event);
            }
        }
        return events;
    }

    std::vector<LoggedEvent> LoggedOfType(BYTE type) {
        std::vector<LoggedEvent> out;
        for (auto& e : Logged())
            if (e.type == type) out.push_back(e);
        return out;
    }
};

}  // namespace zep::service::testing
