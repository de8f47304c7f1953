// The HTML viewer takes any page it is given: source in pieces (UTF-16 or 8-bit), laid out,
// painted and scrolled, its links chosen by keys and by taps, without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zep/device.h"
#include "zep/htmlctrl.h"
#include "zep/input.h"
#include "zep/paint.h"
#include "zep/windows.h"

namespace {

// A small view: the pixel work of painting is not what is fuzzed, the page is.
std::string g_root;

void RemoveDevice() {
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == WM_NOTIFY ? 0 : DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zepfuzz-XXXXXX").string();
    g_root = ::mkdtemp(pattern.data());
    zep::SetDeviceRoot(g_root);
    std::atexit(RemoveDevice);
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"FuzzHost";
    RegisterClassW(&wc);
    InitHTMLControl(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Layout is slow for big pages by nature; the viewer's own limits are what is tested here.
    if (size < 2 || size > 64 * 1024) return 0;
    const bool wide = data[0] & 1;
    const std::size_t pieces = 1 + data[1] % 4;
    data += 2;
    size -= 2;
    // Windows of their own for each input: none is left over when the process ends.
    HWND host = CreateWindowExW(0, u"FuzzHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 120, 160, nullptr, nullptr,
                                nullptr, nullptr);
    HWND view = CreateWindowExW(0, u"DISPLAYCLASS", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 120, 160, host, nullptr,
                                nullptr, nullptr);
    SetFocus(view);
    std::size_t step = size / pieces + 1;
    for (std::size_t from = 0; from < size; from += step) {
        std::size_t length = std::min(step, size - from);
        if (wide) {
            std::u16string text(length / 2, u'\0');
            for (std::size_t i = 0; i < text.size(); ++i)
                text[i] = static_cast<char16_t>(data[from + 2 * i] | (data[from + 2 * i + 1] << 8));
            SendMessageW(view, DTM_ADDTEXTW, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        } else {
            std::string text(reinterpret_cast<const char*>(data + from), length);
            SendMessageW(view, DTM_ADDTEXT, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        }
    }
    SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
    UpdateWindow(view);
    for (UINT vk : {VK_DOWN, VK_DOWN, VK_RETURN, VK_RIGHT, VK_UP, VK_LEFT}) SendMessageW(view, WM_KEYDOWN, vk, 0);
    SendMessageW(view, WM_LBUTTONDOWN, 0, MAKELPARAM(20, 20));
    SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
    Pump();
    DestroyWindow(host);
    return 0;
}
