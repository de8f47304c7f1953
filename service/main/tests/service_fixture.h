// A booted test device with the suite installed, the device tool run from the test, and the
// event log's records read back by their format.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zep/process.h"
#include "zep/store/event_log_format.h"
#include "zep/testing/device_tool.h"
#include "zep/testing/eventually.h"
#include "zep/testing/temp_device.h"

namespace zep::service::testing {

inline constexpr char16_t kServiceImage[] = u"\\Program Files\\ZEP\\ZEPMain7.exe";

struct LoggedEvent {
    BYTE type;
    std::vector<DWORD> numbers;  // the u32 fields in order
    BYTE taskTag = EVENT_TASK_NONE;
};

class BootedDevice : public ::testing::Test {
protected:
    zep::testing::TempDevice device;

    // How the device is made (a test may give it another screen).
    virtual std::vector<std::string> CreateWords() { return {"create"}; }

    void SetUp() override {
        ASSERT_EQ(Tool(CreateWords()), 0);
        ASSERT_EQ(Tool({"install"}), 0);
        ASSERT_EQ(Tool({"boot"}), 0);
    }
    ~BootedDevice() override { zep::EndDeviceProcesses(0); }

    int Tool(const std::vector<std::string>& words) { return zep::testing::RunDeviceTool(device.Root(), words).status; }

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
                LoggedEvent event{entry.type, {}, entry.taskTag};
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
