// The main window in the test process with the stand-in GUI library in the program folder, named
// as the GUI library in the settings; and a booted device whose service the window starts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "main_window.h"
#include "service_fixture.h"
#include "window_messages.h"
#include "zep/module.h"
#include "zep/store/path_settings.h"
#include "zep/store/settings_store.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"

namespace zep::service::testing {

inline constexpr char16_t kGuiStandIn[] = u"\\Program Files\\ZEP\\guistandin.dll";

inline void SetGuiPath(const char16_t* path) {
    PathSettings paths{};
    GetSettingsStore()->Get(SECTION_PATHS, &paths);
    zep::WideCopy(paths.paths[PATH_GUI_LIBRARY].path, MAX_PATH, path);
    ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_PATHS, &paths), 0);
}

class CStandInMainWindow {
public:
    std::unique_ptr<CMainSystemWnd> main;
    HMODULE standIn = nullptr;

    void Make(const zep::testing::TempDevice& device, CProtectionService* service) {
        std::filesystem::copy_file(zep::testing::BinaryDir() + "/guistandin.so",
                                   device.Host("Program Files/ZEP/guistandin.so"));
        SetGuiPath(kGuiStandIn);
        WNDCLASSW wc{};
        wc.lpszClassName = kMainWindowTitle;
        zep::CWindow::RegisterWindowClass(wc);
        main = std::make_unique<CMainSystemWnd>(service);
        ASSERT_NE(main->Create(kMainWindowTitle, nullptr, nullptr, kMainWindowTitle, 0), nullptr);
        standIn = LoadLibraryW(kGuiStandIn);
        ASSERT_NE(standIn, nullptr);
    }
    void Release() {
        main.reset();
        if (standIn) FreeLibrary(standIn);
        standIn = nullptr;
    }
    template <class Proc>
    Proc StandIn(const char16_t* name) {
        return reinterpret_cast<Proc>(GetProcAddressW(standIn, name));
    }
    void Configure(int closeAnswer, int dialogAnswer) {
        StandIn<void (*)(int, int)>(u"StandInConfigure")(closeAnswer, dialogAnswer);
    }
};

class MainWindowDevice : public BootedDevice, public CStandInMainWindow {
protected:
    void SetUp() override {
        BootedDevice::SetUp();
        std::filesystem::copy_file(zep::testing::BinaryDir() + "/guistandin.so", device.Host("Temp/guistandin.so"));
        zep::SetProcessImagePath(kServiceImage);
        // Made first: the service reads the settings when it is made, before what BeforeStart sets.
        CProtectionService* service = GetService();
        BeforeStart();
        Make(device, service);
    }
    void TearDown() override { Release(); }
    // Runs the test thread's messages (the main window's) until done holds.
    bool PumpUntil(const std::function<bool()>& done, int ms = 120000) {
        return zep::testing::Eventually(
            [&] {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                return done();
            },
            ms);
    }

    // What a test sets up before the window starts the service.
    virtual void BeforeStart() {}
};

}  // namespace zep::service::testing
