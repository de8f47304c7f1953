// COM: GUID text both ways, joining COM, and objects of an in-process server registered through
// the device tool's regsvr.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "com_test_server.h"
#include "zep/module.h"
#include "zep/objbase.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zep/winreg.h"

namespace {

constexpr CLSID kSmsRuleClient = {0x37E1D2D0, 0x8B09, 0x4FDD, {0xA1, 0xA4, 0xFE, 0xFE, 0x61, 0x60, 0x63, 0x66}};

TEST(GuidText, RoundTripsInUpperCaseAndReadsEitherCase) {
    WCHAR text[ZEP_GUID_STRING_SIZE];
    // 39 counts the 38 visible characters and the closing zero, so a buffer of 38 below must be
    // refused.
    ASSERT_EQ(StringFromGUID2(kSmsRuleClient, text, ZEP_GUID_STRING_SIZE), 39);
    EXPECT_EQ(std::u16string(text), u"{37E1D2D0-8B09-4FDD-A1A4-FEFE61606366}");
    EXPECT_EQ(StringFromGUID2(kSmsRuleClient, text, 38), 0);

    CLSID clsid{};
    // The third group is in lower case here and in upper case in the text written above; both must
    // name the same class.
    ASSERT_EQ(CLSIDFromString(u"{37E1D2D0-8B09-4fdd-A1A4-FEFE61606366}", &clsid), S_OK);
    EXPECT_TRUE(clsid == kSmsRuleClient);
    IID iid{};
    ASSERT_EQ(IIDFromString(u"{00000001-0000-0000-c000-000000000046}", &iid), S_OK);
    EXPECT_TRUE(iid == IID_IClassFactory);
    // clsid still holds the class read above, so equality with CLSID_NULL shows that NULL text
    // overwrote it.
    ASSERT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_NULL);
}

TEST(GuidText, RefusesTextThatIsNoGuidInBraces) {
    // The entries reach different checks of the parser: the empty, unbraced (36 characters) and
    // short (37) ones end too early, the long one and the trailing x have a character at index 38
    // where the zero belongs, G is no digit, and the moved dash leaves an 8 at index 9.
    const char16_t* wrong[] = {
        u"",
        u"37E1D2D0-8B09-4fdd-A1A4-FEFE61606366",     // no braces
        u"{37E1D2D0-8B09-4fdd-A1A4-FEFE6160636}",    // a digit short
        u"{37E1D2D0-8B09-4fdd-A1A4-FEFE616063666}",  // a digit over
        u"{37E1D2D0-8B09-4fdd-A1A4-FEFE6160636G}",   // not hex
        u"{37E1D2D08-B09-4fdd-A1A4-FEFE61606366}",   // dash misplaced
        u"{37E1D2D0-8B09-4fdd-A1A4-FEFE61606366}x",  // trailing text
    };
    for (const char16_t* text : wrong) {
        CLSID clsid{};
        IID iid{};
        EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG);
    }
}

TEST(ComApartment, CountsJoinsAndRefusesTheOtherModel) {
    // The join count belongs to a thread, so a new thread starts outside COM whatever the test
    // runner's thread did. The first check also needs earlier tests to have left the multithreaded
    // model, since one such thread lets all others create.
    std::thread([] {
        // Starts non-NULL, so the check below proves that the failed call cleared it.
        void* object = reinterpret_cast<void*>(1);
        // Outside COM no object is made (no thread of this process is in the multithreaded model).
        EXPECT_EQ(CoCreateInstance(CLSID_ZepTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        // Two joins succeeded and the refused one was not counted, so two calls bring the count to
        // 0; only then can the thread pick the other model.
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();
}

// Each test joins the multithreaded model and gets a registered test server. Tests must release
// their objects, or the unload in TearDown leaves the server loaded for the next test.
class ComServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // The test server registers itself through the device tool, in a process of its own.
        zep::testing::ChildProcess tool(zep::testing::BinaryDir() + "/zepdevice",
                                        {"--device", device_.Root(), "regsvr", "zepcomserver.dll"});
        ASSERT_TRUE(tool.Started());
        EXPECT_EQ(tool.ReadLine(), "DllRegisterServer of zepcomserver.dll: 0x00000000");
        ASSERT_EQ(tool.Wait(), 0);
    }
    void TearDown() override {
        CoFreeUnusedLibraries();
        CoUninitialize();
    }
    // Registers clsid as served by module, as a server's DllRegisterServer would.
    void Register(const CLSID& clsid, const std::u16string& module) {
        WCHAR text[ZEP_GUID_STRING_SIZE];
        StringFromGUID2(clsid, text, ZEP_GUID_STRING_SIZE);
        std::u16string path = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
        zep::UniqueKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, 0, nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the closing zero: the 14 characters of zeptestmod.dll
        // give 30.
        ASSERT_EQ(RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                                 static_cast<DWORD>((module.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
    }

    zep::testing::TempDevice device_;
};

TEST_F(ComServerTest, CreatesAnObjectOfTheRegisteredServer) {
    IZepTestValue* value = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ZepTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IZepTestValue,
                               reinterpret_cast<void**>(&value)),
              S_OK);
    ASSERT_NE(value, nullptr);
    DWORD got = 0;
    EXPECT_EQ(value->GetValue(&got), S_OK);
    // Getting the value through the returned pointer shows that it really is the requested
    // interface, not just some non-NULL address.
    EXPECT_EQ(got, kZepTestValue);
    // A second object comes from the module already loaded.
    IUnknown* second = nullptr;
    // CLSCTX_ALL includes the in-process bit, which is the one CoCreateInstance tests.
    ASSERT_EQ(CoCreateInstance(CLSID_ZepTestObject, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&second)),
              S_OK);
    second->Release();
    value->Release();
}

TEST_F(ComServerTest, FailuresGiveTheirResultsAndNoObject) {
    constexpr CLSID kUnknown = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    constexpr CLSID kMissingModule = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};
    constexpr CLSID kNoServer = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x57}};
    // The module loads and has a factory entry point, but does not serve this class, so the error
    // comes from the server and must pass through unchanged.
    Register(CLSID_ZepTestUnserved, u"\\Program Files\\ZEP\\zepcomserver.dll");
    Register(kMissingModule, u"\\Windows\\nosuchserver.dll");
    Register(kNoServer, u"zeptestmod.dll");  // a module without DllGetClassObject
    constexpr IID kOtherInterface = {0x99999999, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    // The "not in-process" case uses a class that can be created in other tests, so only its
    // context can cause the failure.
    struct Case {
        const char* what;
        const CLSID& clsid;
        DWORD context;
        const IID& iid;
        HRESULT expected;
    } cases[] = {
        {"unknown class", kUnknown, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"not in-process", CLSID_ZepTestObject, CLSCTX_LOCAL_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"class the module does not serve", CLSID_ZepTestUnserved, CLSCTX_INPROC_SERVER, IID_IUnknown,
         CLASS_E_CLASSNOTAVAILABLE},
        {"interface the object lacks", CLSID_ZepTestObject, CLSCTX_INPROC_SERVER, kOtherInterface, E_NOINTERFACE},
        {"module missing", kMissingModule, CLSCTX_INPROC_SERVER, IID_IUnknown, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"module without DllGetClassObject", kNoServer, CLSCTX_INPROC_SERVER, IID_IUnknown, CO_E_ERRORINDLL},
    };
    for (const auto& c : cases) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, c.iid, &object), c.expected) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
    EXPECT_EQ(CoCreateInstance(CLSID_ZepTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
    // Aggregation is the server's to refuse.
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ZepTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    void* aggregated = nullptr;
    // The first object merely serves as a non-NULL outer; CoCreateInstance hands it on to the
    // factory, which refuses.
    EXPECT_EQ(CoCreateInstance(CLSID_ZepTestObject, object, CLSCTX_INPROC_SERVER, IID_IUnknown, &aggregated),
              CLASS_E_NOAGGREGATION);
    object->Release();
}

TEST_F(ComServerTest, UnusedServersUnloadOnlyOnceTheirObjectsAreGone) {
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ZepTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    // GetModuleHandleW does not load a module or add to its count, so asking leaves the state
    // under test unchanged.
    EXPECT_NE(GetModuleHandleW(u"zepcomserver.dll"), nullptr);
    CoFreeUnusedLibraries();
    // DllCanUnloadNow said S_FALSE: the object's code is still there.
    ASSERT_NE(GetModuleHandleW(u"zepcomserver.dll"), nullptr);
    // 0 shows that creation left the caller the only reference; one more held anywhere would keep
    // the module from unloading.
    EXPECT_EQ(object->Release(), 0u);
    CoFreeUnusedLibraries();
    // The table's load was the last one, so giving it back removes the module from the process.
    EXPECT_EQ(GetModuleHandleW(u"zepcomserver.dll"), nullptr);
    // And it loads again for the next object.
    ASSERT_EQ(CoCreateInstance(CLSID_ZepTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    object->Release();
}

}  // namespace
