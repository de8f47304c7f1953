/*
 * Checks which module answers a CResourceLib lookup, how results are cut to their buffers and how
 * long the library stays loaded. The test program is the own module, and a localisation library is
 * loaded beside it; the two hold different texts and pixel colours under the same ids, so the
 * value read back tells its source. Message boxes end in a recording function that fills g_shown,
 * which the message box test clears before it counts calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zep/module.h"
#include "zep/resources/resource_lib.h"
#include "zep/testing/temp_device.h"
#include "zep/winerror.h"

namespace {

// The layer's message box comes with the dialogs; this program's own MessageBoxW stands in for
// it so that the tests see what CResourceLib::MessageBox hands over.
struct ShownBox {
    HWND owner = nullptr;
    std::u16string text, caption;
    UINT flags = 0;
    int calls = 0;
} g_shown;

}  // namespace

// Copies both texts, since the pointers lead to arrays on the stack of CResourceLib::MessageBox
// that end with that call. The fixed answer lets the test see that it is passed back unchanged.
extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
    g_shown.owner = owner;
    g_shown.text = text;
    g_shown.caption = caption;
    g_shown.flags = flags;
    ++g_shown.calls;
    return 6;  // IDYES
}

namespace {

class ResourceLibTest : public ::testing::Test {
protected:
    void SetUp() override { zep::SetProcessImagePath(nullptr); }

    // Fills the buffer with # first, so characters that LoadString left unwritten would show up in
    // the result. The conversion to a string stops at the terminator; capacity is both the real
    // buffer size and the limit handed over.
    static std::u16string String(CResourceLib& lib, UINT id, int capacity = 128, int* length = nullptr) {
        std::u16string buffer(static_cast<std::size_t>(capacity), u'#');
        return lib.LoadString(id, buffer.data(), capacity, length);
    }

    // Gives 0 for an image that cannot be read. The expected colours are all non-zero, so a failed
    // load cannot pass for a match.
    static std::uint32_t FirstPixel(HANDLE image) {
        zep::ImagePixels pixels;
        if (!zep::GetImagePixels(image, &pixels) || pixels.argb.empty()) return 0;
        return pixels.argb[0];
    }

    static bool Loaded(LPCWSTR name) { return GetModuleHandleW(name) != nullptr; }

    HMODULE own_ = zep::CurrentModule();
    zep::testing::TempDevice device_;
};

TEST_F(ResourceLibTest, WithoutTheLocalisationLibraryEverythingComesFromTheOwnModule) {
    CResourceLib lib;
    EXPECT_EQ(lib.GetResourceInstance(), nullptr);  // nothing before Init
    EXPECT_FALSE(lib.Init(own_, u"nosuchloc.dll"));
    EXPECT_EQ(lib.GetResourceInstance(), own_);
    // Starts at -1, so that a 0 read back for a missing string proves length was written.
    int length = -1;
    EXPECT_EQ(String(lib, 100, 128, &length), u"Own hundred");
    EXPECT_EQ(length, 11);
    EXPECT_EQ(String(lib, 103, 128, &length), u"");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(FirstPixel(lib.LoadIcon(117)), 0xFFAA0000u);
    EXPECT_EQ(lib.LoadIcon(119), nullptr);
    HBITMAP bitmap = lib.LoadBitmap(105);
    EXPECT_EQ(FirstPixel(bitmap), 0xFFAA0001u);
    DeleteObject(bitmap);
    EXPECT_EQ(lib.LoadBitmap(107), nullptr);
}

TEST_F(ResourceLibTest, TheLocalisationLibraryAnswersTheIdsItHolds) {
    CResourceLib lib;
    ASSERT_TRUE(lib.Init(own_, u"zeptestloc.dll"));
    EXPECT_EQ(lib.GetResourceInstance(), GetModuleHandleW(u"zeptestloc.dll"));
    EXPECT_NE(lib.GetResourceInstance(), own_);

    struct Case {
        UINT id;
        std::u16string text;
    } cases[] = {
        {100, u"Localised hundred"},             // in both: the library's
        {101, u"Own text behind an empty one"},  // empty in the library: the module's
        {102, u"Own only"},
        {103, u"Only localised"},
        {999, u""},
    };
    // Id 101 shows the rule for empty strings: the library's count is 0, which is below 1, so the
    // own module is asked and its text and count are returned. Id 999 goes the same way and ends
    // with 0 from both.
    for (const auto& c : cases) {
        int length = -1;
        EXPECT_EQ(String(lib, c.id, 128, &length), c.text) << c.id;
        EXPECT_EQ(length, static_cast<int>(c.text.size())) << c.id;
    }
    EXPECT_EQ(FirstPixel(lib.LoadIcon(117)), 0xFF0000BBu);
    // Icon 118 and bitmap 106 are missing from the library, so they show the fallback for images.
    EXPECT_EQ(FirstPixel(lib.LoadIcon(118)), 0xFFAA00FFu);
    HBITMAP localised = lib.LoadBitmap(105);
    HBITMAP own = lib.LoadBitmap(106);
    EXPECT_EQ(FirstPixel(localised), 0xFF0000B1u);
    EXPECT_EQ(FirstPixel(own), 0xFFAA0001u);
    EXPECT_TRUE(DeleteObject(localised));
    EXPECT_TRUE(DeleteObject(own));
}

TEST_F(ResourceLibTest, StringsAreCutToTheBuffer) {
    CResourceLib lib;
    lib.Init(own_, u"zeptestloc.dll");
    int length = -1;
    // Capacity 6 leaves five characters and the terminator. The count is that of the cut text, 5,
    // not the 17 characters of the whole string.
    EXPECT_EQ(String(lib, 100, 6, &length), u"Local");
    EXPECT_EQ(length, 5);
    EXPECT_EQ(String(lib, 102, 4, &length), u"Own");
    EXPECT_EQ(length, 3);
    // With room for the terminator only, the library's count is below 1, so the own module is
    // asked as well and also gives 0.
    EXPECT_EQ(String(lib, 100, 1, &length), u"");
    EXPECT_EQ(length, 0);
    WCHAR buffer[8];
    EXPECT_EQ(lib.LoadString(100, buffer, 8, nullptr), buffer);
    EXPECT_EQ(std::u16string(buffer), u"Localis");
}

TEST_F(ResourceLibTest, TwoObjectsShareTheLoadedLibrary) {
    auto first = std::make_unique<CResourceLib>();
    auto second = std::make_unique<CResourceLib>();
    ASSERT_TRUE(first->Init(own_, u"zeptestloc.dll"));
    ASSERT_TRUE(second->Init(own_, u"zeptestloc.dll"));
    HICON icon = second->LoadIcon(117);
    // Frees one of two loads. The library stays until the second object goes, so the icon taken
    // from it can still be read below.
    first.reset();
    EXPECT_TRUE(Loaded(u"zeptestloc.dll"));
    EXPECT_EQ(String(*second, 100), u"Localised hundred");
    EXPECT_EQ(FirstPixel(icon), 0xFF0000BBu);
    second.reset();
    EXPECT_FALSE(Loaded(u"zeptestloc.dll"));

    // A second Init of one object keeps one load only.
    CResourceLib twice;
    ASSERT_TRUE(twice.Init(own_, u"zeptestloc.dll"));
    ASSERT_TRUE(twice.Init(own_, u"zeptestloc.dll"));
    // Takes away the object's load from outside: were the first Init's load still counted, this
    // single call would not unload the library.
    ASSERT_TRUE(FreeLibrary(twice.GetResourceInstance()));
    EXPECT_FALSE(Loaded(u"zeptestloc.dll"));
    EXPECT_FALSE(twice.Init(own_, u"nosuchloc.dll"));  // forgets the freed handle
}

TEST_F(ResourceLibTest, MessageBoxCutsCaptionAndTextToTheirBuffers) {
    CResourceLib lib;
    lib.Init(own_, u"zeptestloc.dll");
    // The record is global and keeps its values between calls, so the count of 1 below needs a
    // fresh start.
    g_shown = {};
    auto owner = reinterpret_cast<HWND>(0x40);
    EXPECT_EQ(lib.MessageBox(owner, 51, 50, 0x40010), 6);
    EXPECT_EQ(g_shown.calls, 1);
    EXPECT_EQ(g_shown.owner, owner);
    EXPECT_EQ(g_shown.flags, 0x40010u);
    EXPECT_EQ(g_shown.caption, u"A caption longer than thirty-on");  // 31 characters
    ASSERT_EQ(g_shown.text.size(), 1023u);
    // The last 13 of 1023 characters, at positions 1010 to 1022, show that the cut falls at the
    // end and leaves the terminator its place.
    EXPECT_EQ(g_shown.text.substr(1010), u"0123456789012");

    // A missing caption does not stop the box: it is shown with an empty one.
    EXPECT_EQ(lib.MessageBox(nullptr, 100, 999, 0), 6);
    EXPECT_EQ(g_shown.text, u"Localised hundred");
    EXPECT_EQ(g_shown.caption, u"");  // no module holds it
}

TEST_F(ResourceLibTest, TheShippedLocalisationLibraryAddsTheMissingCaption) {
    CResourceLib lib;
    ASSERT_TRUE(lib.Init(own_, u"zepphone_loc.dll"));
    EXPECT_EQ(String(lib, 40033), u"QRT 7.0");
    // The shipped library has no text for 100, so the own module still answers although the
    // library is loaded.
    EXPECT_EQ(String(lib, 100), u"Own hundred");
}

}  // namespace
