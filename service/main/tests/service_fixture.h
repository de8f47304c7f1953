// A booted test device with the suite installed, the device tool run from the test, and the
// event log's records read back by their format.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bases_writer.h"

#include "protection_service.h"
#include "zep/process.h"
#include "zep/store/event_log_format.h"
#include "zep/store/settings_store.h"
#include "zep/testing/device_tool.h"
#include "zep/testing/eventually.h"
#include "zep/testing/temp_device.h"
#include "zep/window.h"

namespace zep::service::testing {

inline constexpr char16_t kServiceImage[] = u"\\Program Files\\ZEP\\ZEPMain7.exe";

struct LoggedEvent {
    BYTE type;
    std::vector<DWORD> numbers;  // the u32 fields in order
    BYTE tag = EVENT_TASK_NONE;
    std::vector<std::u16string> texts;  // the wide-string fields in order
    std::string kinds;                  // one letter per field: 'n' a u32, 't' a text
};

// Registers a window class of className and makes window one of it, standing for a main window.
inline HWND CreateTestWindow(zep::CWindow& window, LPCWSTR className, LPCWSTR title) {
    WNDCLASSW wc{};
    wc.lpszClassName = className;
    zep::CWindow::RegisterWindowClass(wc);
    return window.Create(className, nullptr, nullptr, title, 0);
}

// Stands for the main window: answers one question message with a set choice and notes the
// text (wParam) of each question.
class CQuestionWindow : public zep::CWindow {
public:
    explicit CQuestionWindow(UINT message) : message_(message) {}
    LRESULT answer = 0;
    std::vector<std::u16string> askedFor;
    int asked() const { return static_cast<int>(askedFor.size()); }
    BOOL ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) override {
        if (message != message_) return FALSE;
        askedFor.emplace_back(wParam ? reinterpret_cast<const WCHAR*>(wParam) : u"");
        result = answer;
        return TRUE;
    }

private:
    UINT message_;
};

// Writes bytes to a host file, making its folders.
inline void WriteHostBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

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

    // A file of the device, by its path with '/' separators.
    void WriteHost(const std::string& relative, const std::string& bytes) { WriteHostBytes(device.Host(relative), bytes); }

    int Tool(const std::vector<std::string>& words) { return zep::testing::RunDeviceTool(device.Root(), words).status; }

    // Bases with one signature, where the settings look for them: zepe initialises, so anti-spam
    // loads and the SMS rule client is asked.
    void InstallBases() {
        CBasesWriter writer;
        std::istringstream in("date 2012-01-15\nsig Test.Sig.One 5A455054455354313233343536373839\n");
        std::string error;
        ASSERT_TRUE(ParseBasesDescription(in, writer, &error)) << error;
        std::vector<std::uint8_t> bytes = writer.Build();
        std::ofstream(device.Host("Program Files/ZEP/zep20sym.avc"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Changes settings.dat as a service would find it at its start.
    void StoreSettings(const std::function<void(CSettingsStore&)>& change) {
        CSettingsStore store;
        store.ResetAll(u"\\Program Files\\ZEP\\");
        store.Load(u"\\Program Files\\ZEP\\settings.dat");
        change(store);
        ASSERT_EQ(store.Save(u"\\Program Files\\ZEP\\settings.dat"), 0);
    }

    // The service object in the test process, started with window standing for its main window.
    CProtectionService* StartInProcess(CQuestionWindow& window) {
        zep::SetProcessImagePath(kServiceImage);
        EXPECT_NE(CreateTestWindow(window, u"QuestionWindow", u"question"), nullptr);
        CProtectionService* service = GetService();
        EXPECT_EQ(service->StartService(window.Handle()), S_OK);
        return service;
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
                LoggedEvent event{entry.type, {}, entry.taskTag, {}, {}};
                std::size_t at = entry.offset + sizeof record;
                for (WORD f = 0; f < record.fieldCount; ++f) {
                    EventFieldHeader field;
                    std::memcpy(&field, b.data() + at, sizeof field);
                    at += sizeof field;
                    if (field.type == EVENT_FIELD_U32) {
                        DWORD value;
                        std::memcpy(&value, b.data() + at, 4);
                        event.numbers.push_back(value);
                        event.kinds += 'n';
                    } else if (field.type == EVENT_FIELD_WIDE_STRING && field.size >= 2) {
                        std::u16string text(field.size / 2 - 1, u'\0');
                        std::memcpy(text.data(), b.data() + at, text.size() * 2);
                        event.texts.push_back(text);
                        event.kinds += 't';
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
