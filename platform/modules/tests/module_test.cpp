/*
 * Checks how modules are found, named, counted and unloaded, with real shared objects and a
 * temporary device tree. Install adds copies where a test needs more than the module beside the
 * executable. A loaded handle is then compared in two views: the host file behind one of its
 * exports, from HostFileOf, and its device path, from FileNameOf. The image path and ZEP_IMAGE are
 * process-wide and name the program, so the fixture clears both around each test. Loads have to be
 * balanced by frees, since a module left loaded would carry its state into the next test.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zep/module.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace {

namespace fs = std::filesystem;
using NextCallFn = int (*)();
using OwnModuleFn = HMODULE (*)();

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ZEP_IMAGE");
        zep::SetProcessImagePath(nullptr);
    }
    void TearDown() override {
        unsetenv("ZEP_IMAGE");
        zep::SetProcessImagePath(nullptr);
    }

    static std::string BuiltModule() { return zep::testing::BinaryDir() + "/zeptestmod.so"; }

    // Copies the test module into the device as folder/name.
    void Install(const std::string& folder, const std::string& name) {
        fs::create_directories(device_.Host(folder));
        fs::copy_file(BuiltModule(), device_.Host(folder + "/" + name),
                      fs::copy_options::overwrite_existing);
    }

    // The host file a loaded module's code comes from.
    static std::string HostFileOf(HMODULE module) {
        // dladdr maps an address to the shared object that holds it, so the address of an export
        // is needed. That limits the helper to modules with this export; others give an empty
        // string.
        auto next = reinterpret_cast<void*>(GetProcAddress(module, "ZepTestNextCall"));
        Dl_info info{};
        if (!next || !dladdr(next, &info) || !info.dli_fname) return {};
        return fs::canonical(info.dli_fname).string();
    }

    std::string DeviceFile(const std::string& relative) const {
        return fs::canonical(device_.Host(relative)).string();
    }

    static std::u16string FileNameOf(HMODULE module) {
        WCHAR buffer[MAX_PATH];
        DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH);
        return std::u16string(buffer, n);
    }

    zep::testing::TempDevice device_;
};

// The requested name and the host file differ in case and extension: ZepTestMod.DLL finds
// zeptestmod.so. The name reported back keeps the file's own spelling, with .dll in place of .so.
TEST_F(ModuleTest, BareNameLoadsTheDeliverableBesideTheProgram) {
    HMODULE module = LoadLibraryW(u"ZepTestMod.DLL");
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(HostFileOf(module), fs::canonical(BuiltModule()).string());
    // The program is outside the device: it answers as a program of "\Program Files\ZEP",
    // and so does the deliverable beside it.
    std::string program = fs::canonical("/proc/self/exe").filename().string();
    EXPECT_EQ(FileNameOf(nullptr), u"\\Program Files\\ZEP\\" + zep::Utf8ToWide(program) + u".exe");
    EXPECT_EQ(FileNameOf(module), u"\\Program Files\\ZEP\\zeptestmod.dll");
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleTest, SearchOrderIsProgramFolderThenExecutableFolderThenWindows) {
    zep::SetProcessImagePath(u"\\Program Files\\ZEP\\ZEPMain7.exe");
    // The two copies are spelled differently, so the name reported back also shows which folder
    // won.
    Install("Program Files/ZEP", "ZepOrder.so");
    Install("Windows", "zeporder.so");
    Install("Windows", "ZepWinOnly.so");

    HMODULE fromProgramFolder = LoadLibraryW(u"zeporder.dll");
    ASSERT_NE(fromProgramFolder, nullptr);
    EXPECT_EQ(HostFileOf(fromProgramFolder), DeviceFile("Program Files/ZEP/ZepOrder.so"));
    EXPECT_EQ(FileNameOf(fromProgramFolder), u"\\Program Files\\ZEP\\ZepOrder.dll");

    HMODULE fromWindows = LoadLibraryW(u"ZEPWINONLY.DLL");
    ASSERT_NE(fromWindows, nullptr);
    EXPECT_EQ(HostFileOf(fromWindows), DeviceFile("Windows/ZepWinOnly.so"));
    EXPECT_EQ(FileNameOf(fromWindows), u"\\Windows\\ZepWinOnly.dll");

    // Installed in neither device folder: this one has to come from beside the executable.
    HMODULE fromBin = LoadLibraryW(u"zeptestmod.dll");
    ASSERT_NE(fromBin, nullptr);
    EXPECT_EQ(HostFileOf(fromBin), fs::canonical(BuiltModule()).string());

    EXPECT_TRUE(FreeLibrary(fromProgramFolder));
    EXPECT_TRUE(FreeLibrary(fromWindows));
    EXPECT_TRUE(FreeLibrary(fromBin));
}

TEST_F(ModuleTest, PathsAreDevicePaths) {
    zep::SetProcessImagePath(u"\\Program Files\\ZEP\\ZEPMain7.exe");
    Install("Windows", "zeporder.so");
    struct Case {
        const char16_t* name;
        std::string hostFile;  // empty: must fail with ERROR_MOD_NOT_FOUND
    };
    // Built after Install, since DeviceFile calls fs::canonical, which throws for a file that does
    // not exist. The last row would reach an installed file if ".." were resolved; it must be
    // refused instead.
    const Case cases[] = {
        {u"/windows/ZEPORDER.dll", DeviceFile("Windows/zeporder.so")},
        {u"\\Windows\\zeporder.so", DeviceFile("Windows/zeporder.so")},
        // The program folder also holds the deliverables that lie beside the executable.
        {u"\\Program Files\\ZEP\\zeptestmod.dll", fs::canonical(BuiltModule()).string()},
        {u"\\program files\\zep\\ZEPTESTMOD.DLL", fs::canonical(BuiltModule()).string()},
        {u"\\Temp\\zeptestmod.dll", ""},
        {u"\\Windows\\", ""},
        {u"\\Windows\\..\\Windows\\zeporder.dll", ""},
    };
    for (const auto& c : cases) {
        // Cleared so that an error left by the row before cannot satisfy the check.
        SetLastError(0);
        HMODULE module = LoadLibraryExW(c.name, nullptr, 0);
        if (c.hostFile.empty()) {
            EXPECT_EQ(module, nullptr) << zep::WideToUtf8(c.name);
            EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << zep::WideToUtf8(c.name);
            continue;
        }
        ASSERT_NE(module, nullptr) << zep::WideToUtf8(c.name);
        EXPECT_EQ(HostFileOf(module), c.hostFile) << zep::WideToUtf8(c.name);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

// Among these are names the host's loader may resolve by itself, such as libm.so.6; they must fail
// just like missing.dll.
TEST_F(ModuleTest, NeverLoadsThroughTheHostLibraryPath) {
    const char16_t* hostLibraries[] = {u"libm.so.6", u"libgtest.so", u"libdl.so.2", u"libc",
                                       u"/usr/lib/x86_64-linux-gnu/libm.so.6", u"missing.dll",
                                       u""};
    for (const char16_t* name : hostLibraries) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(name), nullptr) << zep::WideToUtf8(name);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << zep::WideToUtf8(name);
    }
}

// The counter in the module's own data tells a kept module from a reloaded one: it runs 1, 2
// across the first free and is back at 1 after a real unload.
TEST_F(ModuleTest, LoadsAreCountedAndTheLastFreeUnloads) {
    HMODULE first = LoadLibraryW(u"zeptestmod.dll");
    ASSERT_NE(first, nullptr);
    auto next = reinterpret_cast<NextCallFn>(GetProcAddress(first, "ZepTestNextCall"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next(), 1);
    HMODULE second = LoadLibraryW(u"ZEPTESTMOD");
    EXPECT_EQ(second, first);
    EXPECT_TRUE(FreeLibrary(first));
    // Still loaded by the second load: its state lives on.
    EXPECT_EQ(GetModuleHandleW(u"zeptestmod.dll"), first);
    EXPECT_EQ(next(), 2);
    // The second of two loads is balanced here; the GetModuleHandleW call above added no count, or
    // the module would stay.
    EXPECT_TRUE(FreeLibrary(second));
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(second));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Unloaded: the old handle is refused, and a new load starts afresh.
    EXPECT_EQ(GetModuleHandleW(u"zeptestmod.dll"), nullptr);
    EXPECT_EQ(GetProcAddress(first, "ZepTestNextCall"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetModuleFileNameW(first, nullptr, 0), 0u);
    HMODULE again = LoadLibraryW(u"zeptestmod.dll");
    ASSERT_NE(again, nullptr);
    // Looked up again because the old pointer led into code that has been unloaded.
    next = reinterpret_cast<NextCallFn>(GetProcAddress(again, "ZepTestNextCall"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next(), 1);
    EXPECT_TRUE(FreeLibrary(again));
}

TEST_F(ModuleTest, GetProcAddressFindsExportsOnly) {
    HMODULE module = LoadLibraryW(u"zeptestmod.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddressW(module, u"ZepTestNextCall"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // A small number in place of a name pointer must be refused without being read as an address.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(4)), nullptr);  // an ordinal
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // Its address is readable but was never handed out as a module, so being non-null is not
    // enough for a handle.
    int notAModule = 0;
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&notAModule), "ZepTestNextCall"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&notAModule)));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleTest, ModuleHandlesByNameByAddressAndTheLayerItself) {
    HMODULE module = LoadLibraryW(u"zeptestmod.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"ZepTestMod.dll"), module);
    auto own = reinterpret_cast<OwnModuleFn>(GetProcAddress(module, "ZepTestOwnModule"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own(), module);
    EXPECT_EQ(FileNameOf(own()), u"\\Program Files\\ZEP\\zeptestmod.dll");
    // A handle that was not counted cannot be freed.
    EXPECT_TRUE(FreeLibrary(module));

    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    EXPECT_EQ(zep::CurrentModule(), GetModuleHandleW(nullptr));
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(u"nothere.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    // Nothing was installed under this name: coredll.dll stands for the layer linked into the
    // test, so its export is the very function the test calls, and there is no load to free.
    HMODULE core = GetModuleHandleW(u"coredll.dll");
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(GetProcAddress(core, "LoadLibraryW"), reinterpret_cast<FARPROC>(&LoadLibraryW));
    EXPECT_EQ(FileNameOf(core), u"\\Windows\\coredll.dll");
    EXPECT_FALSE(FreeLibrary(core));
}

TEST_F(ModuleTest, ImagePathAndWin32Truncation) {
    const std::u16string image = u"\\Program Files\\ZEP\\ZEPMain7.exe";  // 31 characters
    zep::SetProcessImagePath(image.c_str());
    struct Case {
        DWORD size;
        DWORD result;
        std::u16string text;
        bool insufficient;
    };
    // The size counts the terminator. With 32 the 31 characters fit; with 31 only 30 do. Both
    // return 31, so the last error is what tells them apart.
    const Case cases[] = {
        {MAX_PATH, 31, image, false},
        {32, 31, image, false},
        {31, 31, image.substr(0, 30), true},
        {4, 4, u"\\Pr", true},
        {1, 1, u"", true},
    };
    for (const auto& c : cases) {
        WCHAR buffer[MAX_PATH + 1];
        // The filler shows a write past size; the one extra element keeps buffer[c.size] valid
        // when size is MAX_PATH.
        for (auto& ch : buffer) ch = u'#';
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, c.size), c.result) << c.size;
        EXPECT_EQ(std::u16string(buffer), c.text) << c.size;
        EXPECT_EQ(buffer[c.size], u'#') << c.size;
        EXPECT_EQ(GetLastError(), c.insufficient ? ERROR_INSUFFICIENT_BUFFER : 0u) << c.size;
    }
    EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetModuleHandleW(u"zepmain7.exe"), GetModuleHandleW(nullptr));

    // Without an explicit path the environment names the image.
    zep::SetProcessImagePath(nullptr);
    // Set after the explicit path is cleared. The test installs no such file on the device, and
    // the name is still answered as given.
    setenv("ZEP_IMAGE", "\\Storage Card\\Tool.exe", 1);
    EXPECT_EQ(FileNameOf(nullptr), u"\\Storage Card\\Tool.exe");
}

}  // namespace
