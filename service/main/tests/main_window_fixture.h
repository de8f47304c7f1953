// The main window in the test process, its service started by the window's creation, with the
// stand-in GUI library in the program folder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "main_window.h"
#include "service_fixture.h"
#include "window_messages.h"
#include "zep/module.h"
#include "zep/store/path_settings.h"
#include "zep/text.h"

namespace zep::service::testing {

class MainWindowDevice : public BootedDevice {
protected:
    std::unique_ptr<CMainSystemWnd> main;
    HMODULE standIn = nullptr;

    void SetUp() override {
        BootedDevice::SetUp();
        std::filesystem::copy_file(zep::testing::BinaryDir() + "/guistandin.so",
                                   device.Host("Program Files/ZEP/guistandin.so"));
        std::filesystem::copy_file(zep::testing::BinaryDir() + "/guistandin.so", device.Host("Temp/guistandin.so"));
        zep::SetProcessImagePath(kServiceImage);
        CProtectionService* service = GetService();
        SetGuiPath(u"\\Program Files\\ZEP\\guistandin.dll");
        BeforeStart();
        WNDCLASSW wc{};
        wc.lpszClassName = kMainWindowTitle;
        zep::CWindow::RegisterWindowClass(wc);
        main = std::make_unique<CMainSystemWnd>(service);
        ASSERT_NE(main->Create(kMainWindowTitle, nullptr, nullptr, kMainWindowTitle, 0), nullptr);
        standIn = LoadLibraryW(u"\\Program Files\\ZEP\\guistandin.dll");
        ASSERT_NE(standIn, nullptr);
    }
    void TearDown() override {
        main.reset();
        if (standIn) FreeLibrary(standIn);
    }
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

    void SetGuiPath(const char16_t* path) {
        PathSettings paths{};
        GetSettingsStore()->Get(SECTION_PATHS, &paths);
        zep::WideCopy(paths.paths[PATH_GUI_LIBRARY].path, MAX_PATH, path);
        ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_PATHS, &paths), 0);
    }
    template <class Proc>
    Proc StandIn(const char16_t* name) {
        return reinterpret_cast<Proc>(GetProcAddressW(standIn, name));
    }
    void Configure(int closeAnswer, int dialogAnswer) {
        StandIn<void (*)(int, int)>(u"StandInConfigure")(closeAnswer, dialogAnswer);
    }
};

}  // namespace zep::service::testing
