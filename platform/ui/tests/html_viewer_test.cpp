// The HTML viewer: a help page shown in the screen's fonts (golden screenshots of both platform
// types), its links reported by taps and by keys, text in pieces, a long page scrolled, and
// malformed pages that do no harm.
#include "zep/htmlctrl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "zep/dialog.h"
#include "zep/display.h"
#include "zep/input.h"
#include "zep/paint.h"
#include "zep/testing/device_tool_run.h"
#include "zep/testing/golden_screen.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"
#include "peer_send.h"

namespace {

constexpr int kViewerId = 12321;
constexpr std::uint32_t kLinkColour = 0xFF0000CCu;  // the master style sheet's a[href]
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Text is all a page is: a few glyphs' worth of pixels may differ, no more.
constexpr zep::testing::GoldenTolerance kTolerance{40, 0.002};
const std::string kGoldenFolder = (std::filesystem::path(__FILE__).parent_path() / "golden").string();

constexpr char16_t kHelpPage[] =
    u"\xFEFF<html><head><title>Scanner</title><style>p.note { color: #606060 }</style></head><body>"
    u"<h1>Scanner help</h1>"
    u"<p>The <b>scanner</b> checks <i>every file</i> you choose &amp; reports what it finds &mdash; "
    u"read <a href=\"Scan.html\">Scanning</a> first.</p>"
    u"<h2>Options</h2>"
    u"<ul><li>Archives &lt;zip&gt;</li><li><b><i>Quarantine</i></b></li></ul>"
    u"<ol><li>Choose</li><li>Scan</li></ol>"
    u"<p class=note>Line one<br>Line two &copy; 2026 &#x263A;</p>"
    u"<p><a href=\"http://www.example.com/support\">Support site</a></p>"
    u"</body></html>";

struct Hotspot {
    HWND from;
    UINT_PTR id;
    std::u16string target;
    std::u16string text;
};
std::vector<Hotspot> g_hotspots;
bool g_openInBrowser = false;  // the host opens a link as the help viewer does

LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->code == NM_HOTSPOT) {
            auto* view = reinterpret_cast<NM_HTMLVIEW*>(lParam);
            g_hotspots.push_back({header->hwndFrom, header->idFrom, view->szTarget, view->szExInfo});
            if (g_openInBrowser) {
                SHELLEXECUTEINFO info{};
                info.cbSize = sizeof info;
                info.lpFile = u"\\windows\\iexplore.exe";
                info.lpParameters = view->szTarget;
                ShellExecuteEx(&info);
            }
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

zep::ImagePixels Screen() {
    zep::ImagePixels screen;
    EXPECT_TRUE(zep::CaptureScreen(&screen));
    return screen;
}

// The underlines of the links on the screen (their runs of the link colour), top to bottom: a
// rectangle per line of a link, from its underline up to the text above it.
std::vector<RECT> LinkLines(const zep::ImagePixels& screen) {
    std::vector<RECT> lines;
    const int least = zep::ScaleToDisplay(12);
    for (int y = 0; y < static_cast<int>(screen.height); ++y) {
        for (int x = 0; x < static_cast<int>(screen.width);) {
            int start = x;
            while (x < static_cast<int>(screen.width) && screen.argb[static_cast<std::size_t>(y) * screen.width + x] == kLinkColour) ++x;
            if (x - start >= least) {
                // A run just below one already found belongs to it (a thicker underline).
                bool joined = false;
                for (RECT& r : lines)
                    if (r.bottom == y && r.left == start) r.bottom = y + 1, joined = true;
                if (!joined) lines.push_back({start, y - zep::ScaleToDisplay(10), x, y + 1});
            }
            x = std::max(x, start + 1);
        }
    }
    return lines;
}

POINT Middle(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

bool Blank(const zep::ImagePixels& screen, const RECT& r) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (screen.argb[static_cast<std::size_t>(y) * screen.width + x] != kWhite) return false;
    return true;
}

class HtmlViewer : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(zep::WriteDisplayProfile(device_.Root(), GetParam()));
        g_hotspots.clear();
        g_openInBrowser = false;
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = u"HtmlHost";
        RegisterClassW(&wc);
        ASSERT_TRUE(InitHTMLControl(zep::CurrentModule()));
        width_ = GetSystemMetrics(SM_CXSCREEN);
        height_ = GetSystemMetrics(SM_CYSCREEN);
        host_ = CreateWindowExW(0, u"HtmlHost", u"Help", WS_POPUP | WS_VISIBLE, 0, 0, width_, height_, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(host_, nullptr);
        view_ = CreateWindowExW(0, kHtmlViewClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width_,
                                height_, host_, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kViewerId)),
                                nullptr, nullptr);
        ASSERT_NE(view_, nullptr);
        SetFocus(view_);
        Pump();
    }
    void TearDown() override {
        if (host_) DestroyWindow(host_);
        UnregisterClassW(u"HtmlHost", nullptr);
    }
    bool Smartphone() const { return zep::CurrentDisplayProfile().platform == zep::PlatformType::SmartPhone; }
    void Show(std::u16string_view page) {
        SendMessageW(view_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
        SendMessageW(view_, DTM_ADDTEXTW, FALSE, reinterpret_cast<LPARAM>(std::u16string(page).c_str()));
        SendMessageW(view_, DTM_ENDOFSOURCE, 0, 0);
        Pump();
    }
    void Key(UINT vk) {
        ASSERT_TRUE(zep::PressKey(vk));
        Pump();
    }
    void Tap(POINT p) {
        ASSERT_TRUE(zep::TapScreen(p.x, p.y));
        Pump();
    }
    std::string Golden(const char* what) const { return kGoldenFolder + "/" + what + "-" + GetParam() + ".png"; }

    zep::testing::TempDevice device_;
    int width_ = 0;
    int height_ = 0;
    HWND host_ = nullptr;
    HWND view_ = nullptr;
};

TEST_P(HtmlViewer, ShowsAHelpPageWithHeadingsListsEmphasisEntitiesAndLinks) {
    Show(kHelpPage);
    zep::testing::ExpectScreenMatchesGolden(Golden("help-page"), kTolerance);
    // Both links are drawn as links.
    EXPECT_GE(LinkLines(Screen()).size(), 2u);
}

TEST_P(HtmlViewer, TextAddedInPiecesShowsAsTheWholeDoes) {
    Show(kHelpPage);
    zep::ImagePixels whole = Screen();
    // Pieces cut inside a tag, an entity, an attribute and a word.
    std::u16string page = kHelpPage;
    std::vector<std::size_t> cuts = {3, page.find(u"&amp;") + 2, page.find(u"href") + 3, page.find(u"Archives") + 4,
                                     page.size() - 5};
    SendMessageW(view_, DTM_CLEAR, 0, 0);
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        std::u16string piece = page.substr(from, cut - from);
        EXPECT_TRUE(SendMessageW(view_, DTM_ADDTEXTW, FALSE, reinterpret_cast<LPARAM>(piece.c_str())));
        from = cut;
    }
    std::u16string last = page.substr(from);
    SendMessageW(view_, DTM_ADDTEXTW, FALSE, reinterpret_cast<LPARAM>(last.c_str()));
    // Nothing shows before the end of the source.
    Pump();
    SendMessageW(view_, DTM_ENDOFSOURCE, 0, 0);
    Pump();
    EXPECT_EQ(Screen().argb, whole.argb);

    // 8-bit text in pieces (the device's code page) shows the same as its UTF-16 form.
    Show(u"<p>Caf\u00E9 <b>bold</b> and <i>italic</i></p>");
    zep::ImagePixels wide = Screen();
    SendMessageW(view_, DTM_CLEAR, 0, 0);
    SendMessageW(view_, DTM_ADDTEXT, FALSE, reinterpret_cast<LPARAM>("<p>Caf\xE9 <b>bo"));
    SendMessageW(view_, DTM_ADDTEXT, FALSE, reinterpret_cast<LPARAM>("ld</b> and <i>italic</i></p>"));
    SendMessageW(view_, DTM_ENDOFSOURCE, 0, 0);
    Pump();
    EXPECT_EQ(Screen().argb, wide.argb);
}

TEST_P(HtmlViewer, SetTextReplacesThePageAndTheEmptyTextOrClearEmptiesIt) {
    Show(kHelpPage);
    EXPECT_FALSE(Blank(Screen(), {0, 0, width_, height_}));
    SendMessageW(view_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
    Pump();
    EXPECT_TRUE(Blank(Screen(), {0, 0, width_, height_}));
    SendMessageW(view_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"<p><a href=\"x\">only link</a></p>"));
    Pump();
    EXPECT_EQ(LinkLines(Screen()).size(), 1u);
    SendMessageW(view_, DTM_CLEAR, 0, 0);
    Pump();
    EXPECT_TRUE(Blank(Screen(), {0, 0, width_, height_}));
    // Plain text keeps its line breaks and shows its markup as text.
    SendMessageW(view_, DTM_ADDTEXTW, TRUE, reinterpret_cast<LPARAM>(u"<a href=\"x\">not a link</a>\r\nsecond line"));
    SendMessageW(view_, DTM_ENDOFSOURCE, 0, 0);
    Pump();
    zep::ImagePixels plain = Screen();
    EXPECT_TRUE(LinkLines(plain).empty());
    const int line = zep::ScaleToDisplay(14);
    EXPECT_FALSE(Blank(plain, {0, line + 4, width_, 2 * line + 4}));
}

TEST_P(HtmlViewer, ATappedLinkNotifiesTheParentWithItsTarget) {
    Show(u"<p>Before <a href=\"first.html\">the first link</a> and after.</p>"
         u"<p>Plain words between.</p><p><a href=\"http://www.example.com/\">Second</a></p>");
    std::vector<RECT> links = LinkLines(Screen());
    ASSERT_EQ(links.size(), 2u);

    Tap(Middle(links[1]));
    ASSERT_EQ(g_hotspots.size(), 1u);
    EXPECT_EQ(g_hotspots[0].target, u"http://www.example.com/");
    EXPECT_EQ(g_hotspots[0].text, u"Second");
    EXPECT_EQ(g_hotspots[0].from, view_);
    EXPECT_EQ(g_hotspots[0].id, static_cast<UINT_PTR>(kViewerId));
    Tap(Middle(links[0]));
    ASSERT_EQ(g_hotspots.size(), 2u);
    EXPECT_EQ(g_hotspots[1].target, u"first.html");

    // Text that is no link, and a stylus that leaves the link before it is lifted, send nothing.
    Tap({links[0].left - 10, (Middle(links[0]).y + Middle(links[1]).y) / 2});
    POINT on = Middle(links[1]);
    ASSERT_TRUE(zep::StylusDown(on.x, on.y));
    ASSERT_TRUE(zep::StylusUp(on.x, on.y + zep::ScaleToDisplay(60)));
    Pump();
    EXPECT_EQ(g_hotspots.size(), 2u);
}

TEST_P(HtmlViewer, AChosenLinkOpensInTheDevicesBrowser) {
    g_openInBrowser = true;
    Show(kHelpPage);
    std::vector<RECT> links = LinkLines(Screen());
    ASSERT_GE(links.size(), 2u);
    Tap(Middle(links.back()));
    std::string opened = zep::testing::RunDeviceTool(device_.Root(), "browser");
    EXPECT_NE(opened.find(" http://www.example.com/support\n"), std::string::npos) << opened;
}

TEST_P(HtmlViewer, KeysChooseALinkAndTheActionKeyActivatesIt) {
    Show(u"<p>Intro text.</p><p><a href=\"one.html\">One</a></p><p><a href=\"two.html\">Two</a></p>"
         u"<p><a>no target</a> <a href=\"\">empty target</a></p>");
    // The focus frame shows only while the viewer has the focus.
    SetFocus(host_);
    Pump();
    zep::ImagePixels before = Screen();
    SetFocus(view_);
    Pump();
    if (!Smartphone()) {
        EXPECT_EQ(Screen().argb, before.argb) << "a link has the focus before any key";
        // Nothing has the focus before a key chooses a link: the action key does nothing.
        Key(VK_RETURN);
        EXPECT_TRUE(g_hotspots.empty());
        Key(VK_DOWN);
    }
    // The focus frame marks the chosen link.
    EXPECT_NE(Screen().argb, before.argb) << "no focus frame";
    Key(VK_RETURN);
    ASSERT_EQ(g_hotspots.size(), 1u);
    EXPECT_EQ(g_hotspots[0].target, u"one.html");
    Key(VK_DOWN);
    Key(VK_RETURN);
    Key(VK_DOWN);
    Key(VK_RETURN);
    Key(VK_UP);
    Key(VK_UP);
    Key(VK_RETURN);
    ASSERT_EQ(g_hotspots.size(), 4u);
    EXPECT_EQ(g_hotspots[1].target, u"two.html");
    // An anchor without href is no link; an empty href is one, with an empty target.
    EXPECT_EQ(g_hotspots[2].target, u"");
    EXPECT_EQ(g_hotspots[3].target, u"one.html");
}

TEST_P(HtmlViewer, ALongPageScrollsByKeysTheScrollBarAndItsThumb) {
    std::u16string page = u"<h1>Long page</h1>";
    for (int i = 1; i <= 60; ++i) page += u"<p>Paragraph number " + zep::Utf8ToWide(std::to_string(i)) + u" of the long page.</p>";
    page += u"<p><a href=\"end.html\">The end</a></p>";
    Show(page);
    const zep::ImagePixels top = Screen();
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    EXPECT_TRUE(LinkLines(top).empty());

    // Down without a link in view moves a line; up comes back to the same view.
    Key(VK_DOWN);
    EXPECT_NE(Screen().argb, top.argb);
    Key(VK_UP);
    EXPECT_EQ(Screen().argb, top.argb);

    // Right pages down until the end link comes into view; left pages back to the top.
    int pages = 0;
    while (LinkLines(Screen()).empty() && pages < 100) {
        Key(VK_RIGHT);
        ++pages;
    }
    ASSERT_LT(pages, 100);
    EXPECT_GT(pages, 2);
    std::vector<RECT> end = LinkLines(Screen());
    ASSERT_EQ(end.size(), 1u);
    Tap(Middle(end[0]));
    ASSERT_EQ(g_hotspots.size(), 1u);
    EXPECT_EQ(g_hotspots[0].target, u"end.html");
    for (int i = 0; i < pages + 2; ++i) Key(VK_LEFT);
    EXPECT_EQ(Screen().argb, top.argb);

    // A tap on the bar below the thumb pages down, above it pages up; its arrows move a line.
    const int x = width_ - bar / 2;
    Tap({x, height_ - bar - 2});
    zep::ImagePixels paged = Screen();
    EXPECT_NE(paged.argb, top.argb);
    Tap({x, bar + 2});
    EXPECT_EQ(Screen().argb, top.argb);
    Tap({x, height_ - 2});
    EXPECT_NE(Screen().argb, top.argb);
    Tap({x, 2});
    EXPECT_EQ(Screen().argb, top.argb);

    // The thumb dragged to the bottom shows the end of the page.
    ASSERT_TRUE(zep::StylusDown(x, bar + 2));
    ASSERT_TRUE(zep::StylusMove(x, height_ / 2));
    ASSERT_TRUE(zep::StylusMove(x, height_ + 50));
    ASSERT_TRUE(zep::StylusUp(x, height_ + 50));
    Pump();
    EXPECT_EQ(LinkLines(Screen()).size(), 1u);
    zep::testing::ExpectScreenMatchesGolden(Golden("long-page-end"), kTolerance);
}

TEST_P(HtmlViewer, AResizedViewerLaysThePageOutAgain) {
    Show(u"<p>Some words before the link, enough of them to fill a line or two of the view, "
         u"and <a href=\"moved.html\">the link</a></p>");
    std::vector<RECT> wide = LinkLines(Screen());
    ASSERT_FALSE(wide.empty());
    MoveWindow(view_, 0, 0, width_ / 2, height_, TRUE);
    Pump();
    std::vector<RECT> narrow = LinkLines(Screen());
    ASSERT_FALSE(narrow.empty());
    EXPECT_GT(narrow.back().top, wide.back().top);
    Tap(Middle(narrow.back()));
    ASSERT_EQ(g_hotspots.size(), 1u);
    EXPECT_EQ(g_hotspots[0].target, u"moved.html");
}

TEST_P(HtmlViewer, MalformedPagesDoNoHarm) {
    std::u16string deep;
    for (int i = 0; i < 20000; ++i) deep += u"<div>";
    deep += u"deep text";
    // Deep enough for the layout's limit, not for the parser's.
    std::u16string deepish;
    for (int i = 0; i < 600; ++i) deepish += u"<div>x";
    std::u16string lone = u"<p>lone \xD800 surrogate \xDC00 and \xFFFF</p>";
    std::u16string longAttribute = u"<a href=\"" + std::u16string(100000, u'x') + u"\">long</a>";
    const std::u16string cases[] = {
        u"<p>unclosed <b>bold <i>italic <a href=\"x\">link",
        u"</p></div></li></ul>stray end tags<p>",
        u"<ul><li>one<li>two<ol><li>nested</ul></ol>",
        u"&bogus; &#xFFFFFFFF; &#0; &amp &lt &#x110000; &#55296;",
        u"<a href=x>unquoted</a><a href='y'>single</a><a href=\"z>broken quote</a>",
        u"<table><tr><td>cell<td><table><tr><td>inner</table></td></tr>",
        u"<style>p { color: #zzz; font-size: -10em; margin: 999999px } }}}{{{</style><p>styled</p>",
        u"<script>while(1){}</script><p>after script</p>",
        u"<p style=\"font-size: 100000px\">huge</p><p style=\"width: -5px; padding: 1e9px\">bad box</p>",
        u"<",
        u"<!-- unterminated comment",
        u"<![CDATA[ ]]><?xml ?><!DOCTYPE html PUBLIC>",
        deep,
        deepish,
        lone,
        longAttribute,
    };
    for (const auto& page : cases) {
        Show(page);
        EXPECT_TRUE(IsWindow(view_));
        Key(VK_DOWN);
        Key(VK_RETURN);
        Key(VK_RIGHT);
    }
    // Nesting past the limits shows the page's text alone.
    Show(deep);
    EXPECT_FALSE(Blank(Screen(), {0, 0, width_, height_}));
    Show(deepish);
    EXPECT_FALSE(Blank(Screen(), {0, 0, width_, height_}));

    // A source past its limit refuses the piece and keeps what it had.
    SendMessageW(view_, DTM_CLEAR, 0, 0);
    EXPECT_TRUE(SendMessageW(view_, DTM_ADDTEXTW, FALSE, reinterpret_cast<LPARAM>(u"<p><a href=\"kept\">kept</a></p>")));
    std::u16string huge(1u << 20, u'x');
    EXPECT_FALSE(SendMessageW(view_, DTM_ADDTEXTW, FALSE, reinterpret_cast<LPARAM>(huge.c_str())));
    SendMessageW(view_, DTM_ENDOFSOURCE, 0, 0);
    Pump();
    EXPECT_EQ(LinkLines(Screen()).size(), 1u);
    SendMessageW(view_, DTM_ADDTEXTW, FALSE, 0);  // no text at all
    SendMessageW(view_, DTM_ENDOFSOURCE, 0, 0);
    Pump();
    EXPECT_TRUE(IsWindow(view_));
}

// A help page as the GUI shows it: the viewer over a dialog's whole client area, driven by keys
// that pass through the dialog manager.
constexpr int kHelpDialog = 47;
constexpr UINT kPressKeys = WM_APP + 1;
std::vector<UINT> g_dialogKeys;

INT_PTR HelpDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        MoveWindow(dialog, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), FALSE);
        RECT client;
        GetClientRect(dialog, &client);
        HWND view = CreateWindowExW(0, kHtmlViewClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                    client.right, client.bottom, dialog, nullptr, nullptr, nullptr);
        SetWindowLongW(view, GWL_ID, kViewerId);
        SetFocus(view);
        SendMessageW(view, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
        SendMessageW(view, DTM_ADDTEXTW, 0,
                     reinterpret_cast<LPARAM>(u"<h1>Help</h1><p>Read <a href=\"one.html\">one</a> first.</p>"));
        SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
        PostMessageW(dialog, kPressKeys, 0, 0);
        return FALSE;  // the viewer has the focus
    }
    case kPressKeys:
        for (UINT vk : g_dialogKeys) zep::PressKey(vk);
        return TRUE;
    case WM_NOTIFY:
        if (reinterpret_cast<NMHDR*>(lParam)->code == NM_HOTSPOT) {
            g_hotspots.push_back({nullptr, 0, reinterpret_cast<NM_HTMLVIEW*>(lParam)->szTarget, u""});
            EndDialog(dialog, 100);
            return TRUE;
        }
        return FALSE;
    case WM_COMMAND:
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

TEST_P(HtmlViewer, InADialogTheViewerTakesTheArrowsAndTheActionKeyOnALink) {
    DestroyWindow(host_);
    host_ = nullptr;
    struct Case {
        std::vector<UINT> keys;
        INT_PTR result;
    };
    const Case cases[] = {
        {{VK_DOWN, VK_RETURN}, 100},  // the link, not the dialog's default button
        {{VK_ESCAPE}, IDCANCEL},      // the Back key stays the dialog's
    };
    for (const Case& c : cases) {
        g_dialogKeys = c.keys;
        g_hotspots.clear();
        EXPECT_EQ(DialogBoxParamW(zep::CurrentModule(), MAKEINTRESOURCEW(kHelpDialog), nullptr, HelpDialogProc, 0),
                  c.result);
        if (c.result == 100) {
            ASSERT_EQ(g_hotspots.size(), 1u);
            EXPECT_EQ(g_hotspots[0].target, u"one.html");
        } else {
            EXPECT_TRUE(g_hotspots.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, HtmlViewer, ::testing::Values("pocketpc-240x320", "smartphone-176x220"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('-'));
                         });

std::string SendFromPeer(const std::string& root, const char* title, UINT message, LPARAM lParam) {
    return zep::testing::SendFromPeer(root, title, message, 0, lParam);
}

TEST(HtmlViewerPeers, TextFromAnotherProcessIsRefused) {
    zep::testing::TempDevice device;
    ASSERT_TRUE(InitHTMLControl(nullptr));
    HWND view = CreateWindowExW(0, kHtmlViewClass, u"Peer Viewer", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    Pump();
    // Its pointers name nothing here: refused, and the viewer lives on.
    EXPECT_EQ(SendFromPeer(device.Root(), "Peer Viewer", DTM_ADDTEXTW, 4096), "0");
    EXPECT_EQ(SendFromPeer(device.Root(), "Peer Viewer", DTM_ADDTEXT, 4096), "0");
    EXPECT_EQ(SendFromPeer(device.Root(), "Peer Viewer", WM_SETTEXT, 4096), "0");
    EXPECT_EQ(SendFromPeer(device.Root(), "Peer Viewer", WM_GETDLGCODE, 4096), "0");  // lParam a MSG*
    EXPECT_EQ(SendFromPeer(device.Root(), "Peer Viewer", WM_NCDESTROY, 0), "0");
    EXPECT_EQ(SendFromPeer(device.Root(), "Peer Viewer", DTM_ENDOFSOURCE, 0), "1");
    EXPECT_TRUE(IsWindow(view));
    DestroyWindow(view);
}

TEST(HtmlViewerLibrary, LoadsByTheDeviceNameAndRegistersItsClass) {
    zep::testing::TempDevice device;
    HMODULE library = LoadLibraryW(u"htmlview.dll");
    ASSERT_NE(library, nullptr);
    auto init = reinterpret_cast<BOOL (*)(HINSTANCE)>(GetProcAddress(library, "InitHTMLControl"));
    ASSERT_NE(init, nullptr);
    EXPECT_TRUE(init(zep::CurrentModule()));
    EXPECT_TRUE(init(zep::CurrentModule()));  // again: still registered
    WNDCLASSW wc{};
    EXPECT_TRUE(GetClassInfoW(nullptr, u"displayclass", &wc));
    HWND view = CreateWindowExW(0, u"DISPLAYCLASS", nullptr, WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, library, nullptr);
    EXPECT_NE(view, nullptr);
    DestroyWindow(view);
    EXPECT_TRUE(FreeLibrary(library));
}

}  // namespace
