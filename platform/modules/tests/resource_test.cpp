/*
 * Reads resources back through the public calls and compares them value by value with what the
 * test program and its small libraries hold. A null module means the program; libraries are loaded
 * by name and freed at the end of a test. The same id often exists in several modules or under
 * several types, so a lookup that mixes them up shows as a wrong value. Where the last error is
 * checked, it separates a missing id, a missing type and a module without resources. The expected
 * values and the resources built into those modules have to change together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zep/module.h"
#include "zep/resource.h"
#include "zep/testing/failing_allocator.h"
#include "zep/testing/temp_device.h"
#include "zep/winerror.h"

namespace {

namespace fs = std::filesystem;
using OwnModuleFn = HMODULE (*)();
using OwnStringFn = int (*)(UINT, LPWSTR, int);

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override { zep::SetProcessImagePath(nullptr); }

    // The buffer is one unit longer than the capacity and filled with '#', so the check at index n
    // passes only if the call wrote a terminator. A missing string returns 0 and leaves the buffer
    // empty, which comes back as an empty string.
    static std::u16string String(HMODULE module, UINT id, int capacity = 256) {
        std::vector<WCHAR> buffer(static_cast<std::size_t>(capacity) + 1, u'#');
        int n = LoadStringW(module, id, buffer.data(), capacity);
        EXPECT_EQ(buffer[static_cast<std::size_t>(n)], 0);
        return std::u16string(buffer.data(), static_cast<std::size_t>(n));
    }

    static zep::ImagePixels Pixels(HANDLE image) {
        zep::ImagePixels pixels;
        EXPECT_TRUE(zep::GetImagePixels(image, &pixels));
        return pixels;
    }

    zep::testing::TempDevice device_;
};

TEST_F(ResourceTest, StringsFollowTheCapacityRules) {
    // Ids 15 and 16 lie on both sides of a bundle border: 15 % 16 is 15, the last slot, and 16 %
    // 16 is 0, the first slot of the next bundle. 65535 is the largest id LoadStringW accepts.
    // Counts are in 16-bit units, so the line break and each accented or Cyrillic letter of id 102
    // count as one: 4 + 1 + 8 + 1 + 3 = 17.
    struct Case {
        UINT id;
        int capacity;
        std::u16string text;
        int count;
    } cases[] = {
        {100, 13, u"Hello, world", 12},  // exactly fits with the terminator
        {100, 12, u"Hello, worl", 11},   // one short: cut to capacity - 1
        {100, 2, u"H", 1},
        {100, 1, u"", 0},
        {1, 256, u"Code", 4},
        {15, 256, u"last of the first bundle", 24},
        {16, 256, u"first of the second bundle", 26},
        {65535, 256, u"the very last id", 16},
        {102, 256, u"Caf\u00e9 \"quoted\"\n\u041a\u043e\u0434", 17},
        {200, 41, u"0123456789012345678901234567890123456789", 40},
        {200, 40, u"012345678901234567890123456789012345678", 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " in " + std::to_string(c.capacity));
        // Four spare units after the capacity keep a small overrun inside the vector, where the
        // '#' check below can see it.
        std::vector<WCHAR> buffer(static_cast<std::size_t>(c.capacity) + 4, u'#');
        int n = LoadStringW(nullptr, c.id, buffer.data(), c.capacity);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(std::u16string(buffer.data()), c.text);  // terminated
        EXPECT_EQ(buffer[static_cast<std::size_t>(c.capacity)], u'#');  // nothing past capacity
    }
}

TEST_F(ResourceTest, MissingOrEmptyStringsGiveZeroAndAnEmptyBuffer) {
    // 99 and 101 share the bundle of 100, since all three give 6 when divided by 16, and 17 shares
    // that of 16: the bundle is found, the string is empty. 0x10000 does not fit in 16 bits; cut
    // down it would be id 0. The caller sees the same error for them all.
    for (UINT id : {99u, 101u, 17u, 4000u, 0x10000u}) {
        SCOPED_TRACE(id);
        WCHAR buffer[8] = {u'x', u'y', 0};
        SetLastError(0);
        EXPECT_EQ(LoadStringW(nullptr, id, buffer, 8), 0);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    }
    WCHAR buffer[4] = {u'x', 0};
    EXPECT_EQ(LoadStringW(nullptr, 100, buffer, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(buffer[0], u'x');
    EXPECT_EQ(LoadStringW(nullptr, 100, nullptr, 10), 0);
    EXPECT_EQ(LoadStringW(reinterpret_cast<HMODULE>(0x1234), 100, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ResourceTest, TheProgramsOwnModuleHandleFindsItsResources) {
    EXPECT_EQ(String(GetModuleHandleW(nullptr), 100), u"Hello, world");
    EXPECT_EQ(String(zep::CurrentModule(), 100), u"Hello, world");
}

// A library and the program hold the same ids with other contents; each sees its own.
TEST_F(ResourceTest, TwoModulesWithTheSameIdsNeverSeeEachOthers) {
    HMODULE library = LoadLibraryW(u"zepresmod.dll");
    ASSERT_NE(library, nullptr) << GetLastError();
    auto own = reinterpret_cast<OwnModuleFn>(GetProcAddress(library, "ZepResOwnModule"));
    auto ownString = reinterpret_cast<OwnStringFn>(GetProcAddress(library, "ZepResOwnString"));
    ASSERT_TRUE(own && ownString);
    EXPECT_EQ(own(), library);

    EXPECT_EQ(String(library, 100), u"Hello from the library");
    EXPECT_EQ(String(library, 1), u"Library code");
    EXPECT_EQ(String(nullptr, 100), u"Hello, world");
    WCHAR buffer[64];
    // This call runs LoadStringW from inside the library with the library's own CurrentModule, not
    // with a handle chosen by the test.
    ASSERT_GT(ownString(100, buffer, 64), 0);
    EXPECT_EQ(std::u16string(buffer), u"Hello from the library");
    // A miss in the library does not fall back to the program, which does have a string 102.
    EXPECT_EQ(ownString(102, buffer, 64), 0);  // the program's id only

    HICON programIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(117));
    HICON libraryIcon = LoadIconW(library, MAKEINTRESOURCEW(117));
    ASSERT_TRUE(programIcon && libraryIcon);
    EXPECT_NE(programIcon, libraryIcon);
    EXPECT_EQ(Pixels(libraryIcon).argb, (std::vector<std::uint32_t>{0xFF111111, 0xFF222222}));
    EXPECT_EQ(Pixels(programIcon).width, 4u);

    // Freeing the library releases its shared icons and forgets its resources.
    EXPECT_TRUE(FreeLibrary(library));
    zep::ImagePixels gone;
    EXPECT_FALSE(zep::GetImagePixels(libraryIcon, &gone));
    // The program's icon has the same id but another owner, so it must outlive the library.
    EXPECT_EQ(Pixels(programIcon).width, 4u);
}

// With memory gone every resource call fails with ERROR_NOT_ENOUGH_MEMORY; none throws.
TEST_F(ResourceTest, RunningOutOfMemoryIsAFailedCallNeverAnException) {
    // Loaded while memory is still available, so that the calls below meet the failure and not the
    // load.
    HMODULE library = LoadLibraryW(u"zepresmod.dll");
    ASSERT_NE(library, nullptr) << GetLastError();
    int thrown = 0;  // counted here: a failed expectation would itself need memory
    bool failed[4] = {};
    DWORD errors[4] = {};
    // Catches everything, so an exception is counted and the remaining calls still run. The last
    // error is read straight after the body, before another call can change it.
    auto call = [&](int i, auto body) {
        try {
            failed[i] = !body();
            errors[i] = GetLastError();
        } catch (...) {
            ++thrown;
        }
    };
    {
        // The shortage ends with this block, because the expectations after it may allocate.
        zep::testing::CFailingAllocations failing(1, 0);
        WCHAR buffer[64];
        call(0, [&] { return LoadStringW(library, 100, buffer, 64) > 0; });
        // String 100 is in bundle 100 / 16 + 1 = 7, and type 6 is that of strings, so this finds
        // directly what LoadStringW looks for above.
        call(1, [&] { return FindResourceW(library, MAKEINTRESOURCEW(100 / 16 + 1), MAKEINTRESOURCEW(6)) != nullptr; });
        call(2, [&] { return LoadIconW(library, MAKEINTRESOURCEW(117)) != nullptr; });
        call(3, [&] { return GetFileVersionInfoSizeW(u"zepresmod.dll", nullptr) != 0; });
    }
    EXPECT_EQ(thrown, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(failed[i]) << i;
        EXPECT_EQ(errors[i], DWORD{ERROR_NOT_ENOUGH_MEMORY}) << i;
    }
    // The same calls succeed once memory is back, so a failure for lack of memory must not be
    // remembered.
    EXPECT_EQ(String(library, 100), u"Hello from the library");
    EXPECT_NE(LoadIconW(library, MAKEINTRESOURCEW(117)), nullptr);
    EXPECT_NE(GetFileVersionInfoSizeW(u"zepresmod.dll", nullptr), 0u);
    EXPECT_TRUE(FreeLibrary(library));
}

TEST_F(ResourceTest, AResourceOnlyLibraryLoadsByBareName) {
    HMODULE library = LoadLibraryW(u"ZepResOnly.dll");
    ASSERT_NE(library, nullptr) << GetLastError();
    EXPECT_EQ(String(library, 40033), u"From the resource-only library");
    HBITMAP bitmap = LoadBitmapW(library, MAKEINTRESOURCEW(105));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(Pixels(bitmap).argb.size(), 2u);
    EXPECT_TRUE(DeleteObject(bitmap));

    SetLastError(0);
    // Three depths of missing: here no resource of the type at all, for bitmap 106 the type
    // without this id, and for zeptestmod.dll below no resources whatsoever. Each has its own
    // error.
    EXPECT_EQ(LoadIconW(library, MAKEINTRESOURCEW(117)), nullptr);  // it has no icons at all
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(LoadBitmapW(library, MAKEINTRESOURCEW(106)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(library));

    HMODULE plain = LoadLibraryW(u"zeptestmod.dll");  // code without resources
    ASSERT_NE(plain, nullptr);
    WCHAR buffer[8];
    EXPECT_EQ(LoadStringW(plain, 100, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(plain));
}

TEST_F(ResourceTest, IconsAndBitmapsReadBackPixelForPixel) {
    // Pixels are 0xAARRGGBB. Alpha runs from 0x00 to 0xFF, and in 0x01020304 the colours exceed an
    // alpha of 1, which premultiplied values could not do: colours must come back unscaled.
    const std::vector<std::uint32_t> png = {
        0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF, 0x00000000, 0x7F102030,
        0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0x01020304, 0xFE0A0B0C};
    struct Case {
        UINT id;
        std::uint32_t width, height;
        std::vector<std::uint32_t> argb;
    } bitmaps[] = {
        {105, 3, 2, {0xFF123456, 0xFF654321, 0xFFABCDEF, 0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F}},
        {106, 2, 2, {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C}},
        {107, 2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF0000FF}},
        {108, 4, 3, png},
    };
    for (const auto& c : bitmaps) {
        SCOPED_TRACE(c.id);
        HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(c.id));
        ASSERT_NE(bitmap, nullptr);
        auto pixels = Pixels(bitmap);
        EXPECT_EQ(pixels.width, c.width);
        EXPECT_EQ(pixels.height, c.height);
        EXPECT_EQ(pixels.argb, c.argb);
        EXPECT_TRUE(DeleteObject(bitmap));
        EXPECT_FALSE(zep::GetImagePixels(bitmap, &pixels));
        EXPECT_FALSE(DeleteObject(bitmap));
    }

    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(117));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(Pixels(icon).argb, png);
    // Icons are shared: the same handle again, and DestroyIcon leaves it usable.
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(117)), icon);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_EQ(Pixels(icon).argb, png);
    // Each kind of handle has its own release call: DeleteObject refuses an icon, and DestroyIcon
    // below refuses a bitmap.
    EXPECT_FALSE(DeleteObject(icon));
    // A bitmap is a new object at each load.
    HBITMAP first = LoadBitmapW(nullptr, MAKEINTRESOURCEW(105));
    HBITMAP second = LoadBitmapW(nullptr, MAKEINTRESOURCEW(105));
    EXPECT_NE(first, second);
    EXPECT_FALSE(DestroyIcon(reinterpret_cast<HICON>(first)));
    DeleteObject(first);
    DeleteObject(second);

    SetLastError(0);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(118)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(LoadBitmapW(nullptr, u"banner"), nullptr);
}

// Threads that load one icon of a module for the first time at once all get the one shared icon.
TEST_F(ResourceTest, ThreadsShareOneIconAndReadStringsAtOnce) {
    HMODULE library = LoadLibraryW(u"zepresmod.dll");
    ASSERT_NE(library, nullptr);
    std::vector<HICON> icons(8);
    // Sized before the threads start, and each thread writes its own element t, so no lock is
    // needed. Expectations wait until after the join.
    std::vector<int> wrongStrings(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < icons.size(); ++t)
        threads.emplace_back([&, t] {
            icons[t] = LoadIconW(library, MAKEINTRESOURCEW(117));
            for (int i = 0; i < 200; ++i) {
                WCHAR buffer[32];
                if (LoadStringW(library, 100, buffer, 32) != 22) ++wrongStrings[t];
            }
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < icons.size(); ++t) {
        EXPECT_NE(icons[t], nullptr);
        EXPECT_EQ(icons[t], icons[0]);
        EXPECT_EQ(wrongStrings[t], 0);
    }
    EXPECT_TRUE(FreeLibrary(library));
}

TEST_F(ResourceTest, RawResourcesThroughFindLoadLockAndSize) {
    // Starts with a byte order mark, which is part of the data and must come back. sizeof counts
    // the literal's terminator, two bytes, so the table below subtracts 2.
    const char16_t agreement[] = u"\xFEFFTerms: \u00e9t\u00e9 ok\r\n";
    struct Case {
        WORD id;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {102, std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(agreement),
                                        reinterpret_cast<const std::uint8_t*>(agreement) +
                                            sizeof agreement - 2)},
        {103, {1, 0, 2, 0, 0xFF, 0xFF}},
        {104, {'U', 0, 'T', 0, 'F', 0, '-', 0, '1', 0, '6', 0, ' ', 0, 't', 0, 'e', 0, 'x', 0, 't', 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(c.id), RT_RCDATA);
        ASSERT_NE(found, nullptr);
        auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found)));
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(SizeofResource(nullptr, found), c.bytes.size());
        EXPECT_EQ(std::vector<std::uint8_t>(data, data + c.bytes.size()), c.bytes);
    }
    // The program has a bitmap 105, but an id counts within its type: as raw data it is missing.
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(105), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(23)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(FindResourceW(nullptr, u"AGREEMENT", RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

    // A resource handle belongs to its module.
    HMODULE library = LoadLibraryW(u"zepresmod.dll");
    ASSERT_NE(library, nullptr);
    // Valid in the program; with the library as module it yields size 0 and a null pointer.
    HRSRC ours = FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_RCDATA);
    EXPECT_EQ(SizeofResource(library, ours), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(LoadResource(library, ours), nullptr);
    FreeLibrary(library);
}

TEST_F(ResourceTest, DialogTemplateReadsBackFieldByField) {
    zep::DialogTemplate dialog;
    ASSERT_TRUE(zep::LoadDialogTemplate(nullptr, 109, &dialog)) << GetLastError();
    EXPECT_EQ(dialog.style, 0x80000000u | 0x00C00000u | 0x40u);  // WS_SYSMENU taken away
    EXPECT_EQ(dialog.exStyle, 0x80000000u);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 174);
    EXPECT_EQ(dialog.cy, 182);
    EXPECT_EQ(dialog.caption, u"Tervandel Security");
    EXPECT_EQ(dialog.fontFace, u"MS Shell Dlg");
    EXPECT_EQ(dialog.fontPointSize, 8);
    EXPECT_EQ(dialog.fontWeight, 700);
    EXPECT_TRUE(dialog.fontItalic);

    // The first control takes its content from resource 117 and has an empty text; the second has
    // text and no resource id. The last has x = -2, which shows whether coordinates keep their
    // sign.
    struct Expected {
        WORD id;
        std::u16string className, text;
        WORD textResourceId;
        DWORD style, exStyle;
        SHORT x, y, cx, cy;
    } controls[] = {
        {1115, u"STATIC", u"", 117, 0x40000000u | 0x3u, 0, 4, 4, 21, 20},
        {1136, u"STATIC", u"Code:", 0, 0x50000000u, 0, 4, 30, 166, 12},
        {1073, u"EDIT", u"", 0, 0x50000000u | 0x20u | 0x2000u | 0x00800000u | 0x00010000u, 0,
         12, 44, 150, 14},
        {1000, u"SysListView32", u"", 0, 0x50000000u | 0x5u, 0x200u, -2, 60, 176, 100},
    };
    ASSERT_EQ(dialog.controls.size(), std::size(controls));
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        SCOPED_TRACE(controls[i].id);
        const auto& c = dialog.controls[i];
        EXPECT_EQ(c.id, controls[i].id);
        EXPECT_EQ(c.className, controls[i].className);
        EXPECT_EQ(c.text, controls[i].text);
        EXPECT_EQ(c.textResourceId, controls[i].textResourceId);
        EXPECT_EQ(c.style, controls[i].style);
        EXPECT_EQ(c.exStyle, controls[i].exStyle);
        EXPECT_EQ(c.x, controls[i].x);
        EXPECT_EQ(c.y, controls[i].y);
        EXPECT_EQ(c.cx, controls[i].cx);
        EXPECT_EQ(c.cy, controls[i].cy);
    }
    EXPECT_FALSE(zep::LoadDialogTemplate(nullptr, 110, &dialog));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(ResourceTest, MenuAndMenuBarsReadBackFieldByField) {
    zep::MenuTemplate menu;
    ASSERT_TRUE(zep::LoadMenuTemplate(nullptr, 106, &menu)) << GetLastError();
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].text, u"Scan");
    EXPECT_TRUE(menu.items[0].popup);
    ASSERT_EQ(menu.items[0].items.size(), 1u);
    EXPECT_EQ(menu.items[0].items[0].id, 40004);
    // Nesting goes three levels down: this popup holds five items, and the fourth of them is a
    // popup with one item of its own. "Exit" after it shows that reading resumed at the right
    // place once the inner list ended.
    const auto& second = menu.items[1];
    ASSERT_EQ(second.items.size(), 5u);
    EXPECT_EQ(second.items[0].text, u"Scan");
    EXPECT_EQ(second.items[0].id, 40069);
    EXPECT_FALSE(second.items[0].grayed);
    EXPECT_EQ(second.items[1].id, 40101);
    EXPECT_TRUE(second.items[1].grayed);
    EXPECT_TRUE(second.items[2].separator);
    EXPECT_TRUE(second.items[3].popup);
    ASSERT_EQ(second.items[3].items.size(), 1u);
    EXPECT_EQ(second.items[3].items[0].text, u"About");
    EXPECT_TRUE(second.items[3].items[0].checked);
    EXPECT_EQ(second.items[4].text, u"Exit");
    EXPECT_EQ(second.items[4].id, 40014);

    zep::MenuBarResource bar;
    ASSERT_TRUE(zep::LoadMenuBarResource(nullptr, 107, &bar));
    EXPECT_EQ(bar.menuId, 106);
    ASSERT_EQ(bar.buttons.size(), 2u);
    EXPECT_EQ(bar.buttons[0].command, 40004);
    EXPECT_EQ(bar.buttons[0].stringId, 40011);
    EXPECT_EQ(bar.buttons[0].state, 0x4);   // TBSTATE_ENABLED
    EXPECT_EQ(bar.buttons[0].style, 0x10);  // TBSTYLE_AUTOSIZE
    EXPECT_EQ(bar.buttons[0].image, zep::kMenuBarNoImage);
    EXPECT_EQ(bar.buttons[0].subMenu, zep::kMenuBarNoMenu);
    EXPECT_EQ(bar.buttons[1].command, 40026);
    EXPECT_EQ(bar.buttons[1].style, 0x18);
    EXPECT_EQ(bar.buttons[1].subMenu, 1);

    // Read into the bar just used: one button afterwards shows that the result replaces the old
    // content and is not appended.
    ASSERT_TRUE(zep::LoadMenuBarResource(nullptr, 116, &bar));
    EXPECT_EQ(bar.menuId, 0);
    ASSERT_EQ(bar.buttons.size(), 1u);
    EXPECT_EQ(bar.buttons[0].command, 1);
    EXPECT_EQ(bar.buttons[0].state, 0x8);
    EXPECT_EQ(bar.buttons[0].image, 3);

    // Other RCDATA is no menu bar.
    EXPECT_FALSE(zep::LoadMenuBarResource(nullptr, 103, &bar));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    // Id 107 exists as a bitmap and as a menu bar but not as a menu, so it is not found; the six
    // bytes of 103 were found and did not fit the format, hence the other error.
    EXPECT_FALSE(zep::LoadMenuTemplate(nullptr, 107, &menu));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

// Each number packs two 16-bit parts, high half first: fileMS 0x00010002 and fileLS 0x00030004 are
// version 1.2.3.4. In type, 1 is an application and 2 a library.
struct VersionCase {
    std::u16string file;
    DWORD fileMS, fileLS, productMS, productLS, type;
};

TEST_F(ResourceTest, VersionNumbersOfModuleFiles) {
    WCHAR image[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, image, MAX_PATH), 0u);
    VersionCase cases[] = {
        {image, 0x00070000, 0x00010019, 0x00070001, 0x00020003, 1},
        {u"zepresmod.dll", 0x00010002, 0x00030004, 0x00050006, 0x00070008, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file.begin(), c.file.end()));
        DWORD handle = 7;
        DWORD size = GetFileVersionInfoSizeW(c.file.c_str(), &handle);
        ASSERT_GT(size, 0u) << GetLastError();
        EXPECT_EQ(handle, 0u);
        std::vector<std::uint8_t> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(c.file.c_str(), 0, size, block.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // fixed points into block rather than to a copy, so block must outlive the checks.
        ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
        ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
        EXPECT_EQ(fixed->dwFileVersionMS, c.fileMS);
        EXPECT_EQ(fixed->dwFileVersionLS, c.fileLS);
        EXPECT_EQ(fixed->dwProductVersionMS, c.productMS);
        EXPECT_EQ(fixed->dwProductVersionLS, c.productLS);
        EXPECT_EQ(fixed->dwFileType, c.type);
        LPVOID other = nullptr;
        // Only the root "\" is answered; string values of a version resource are not kept in the
        // block.
        EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\ProductName", &other, &length));
        EXPECT_FALSE(GetFileVersionInfoW(c.file.c_str(), 0, size - 1, block.data()));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
    // Reading a version never loads the module.
    EXPECT_EQ(GetModuleHandleW(u"zepresmod.dll"), nullptr);

    // Three different reasons: zepresonly.dll has resources but no version, zeptestmod.dll has no
    // resources, and the last file does not exist.
    EXPECT_EQ(GetFileVersionInfoSizeW(u"zepresonly.dll", nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(GetFileVersionInfoSizeW(u"zeptestmod.dll", nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_EQ(GetFileVersionInfoSizeW(u"nosuchmodule.dll", nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Any file may be asked for its version: files that are no module, or a module cut short, fail
// without reading past what they hold.
TEST_F(ResourceTest, DamagedModuleFilesHaveNoVersion) {
    fs::create_directories(device_.Host("Windows"));
    std::ifstream in(zep::testing::BinaryDir() + "/zepresmod.so", std::ios::binary);
    std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(module.size(), 4096u);
    // The resource note: name size 4, data size, type "ZRS1", "ZEP".
    std::size_t owner = module.find(std::string("ZEP\0", 4));
    // The same four bytes may occur elsewhere, so a match counts only when the type word stands
    // right before it. That word is stored low byte first, so "ZRS1" reads 1SRZ in the file.
    while (owner != std::string::npos && module.compare(owner - 4, 4, "1SRZ") != 0)
        owner = module.find(std::string("ZEP\0", 4), owner + 1);
    ASSERT_NE(owner, std::string::npos);
    std::string hugeNote = module;
    // owner - 8 is the data size: the type takes the four bytes before the name, the size the four
    // before that. Low byte first these bytes are 0x7FFFFFF0, about 2 GB.
    hugeNote.replace(owner - 8, 4, "\xF0\xFF\xFF\x7F");
    std::string manyHeaders = module;
    manyHeaders.replace(56, 2, "\xFF\xFF");  // e_phnum
    // The rows break off at different points: no bytes, no module header, a 64-byte ELF header
    // with nothing after it, a note cut 40 bytes after its owner name starts, then the two false
    // numbers from above.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.so", ""},
        {"text.so", "not a module at all, just text"},
        {"head.so", module.substr(0, 64)},
        {"cut.so", module.substr(0, owner + 40)},
        {"hugenote.so", hugeNote},
        {"headers.so", manyHeaders},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its version is asked for.
        std::ofstream(device_.Host(std::string("Windows/") + c.name), std::ios::binary) << c.bytes;
        std::string name(c.name);
        // Drops ".so" so that ".dll" can take its place: empty.so is asked for as empty.dll.
        std::u16string wide(name.begin(), name.end() - 3);
        EXPECT_EQ(GetFileVersionInfoSizeW((wide + u".dll").c_str(), nullptr), 0u);
    }
}

}  // namespace
