// The thread's key state and the translation of the device's keys into characters.
#include <array>

#include "control_common.h"
#include "zep/input.h"

namespace zep::ui {
namespace {

thread_local std::array<bool, 256> t_down{};

// The character a key types: digits, letters (lower case), space, star and pound of the
// handheld's keypad, and the control characters of Back, Enter and Escape.
char16_t CharacterOf(UINT vk) {
    if (vk >= '0' && vk <= '9') return static_cast<char16_t>(vk);
    if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>(vk - 'A' + (t_down[VK_SHIFT] ? 'A' : 'a'));
    switch (vk) {
    case VK_SPACE: return u' ';
    case VK_BACK: return u'\b';
    case VK_RETURN: return u'\r';
    case VK_TSTAR: return u'*';
    case VK_TPOUND: return u'#';
    default: return 0;
    }
}

}  // namespace

void NoteKeyMessage(const MSG& msg) {
    if ((msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) && msg.wParam < t_down.size())
        t_down[msg.wParam] = msg.message == WM_KEYDOWN;
}

}  // namespace zep::ui

extern "C" SHORT GetKeyState(int vk) {
    if (vk < 0 || vk >= 256) return 0;
    return zep::ui::t_down[static_cast<std::size_t>(vk)] ? static_cast<SHORT>(0x8000) : 0;
}

// Posts WM_CHAR for a key that types a character.
extern "C" BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    char16_t c = zep::ui::CharacterOf(static_cast<UINT>(msg->wParam));
    if (!c) return FALSE;
    return PostMessageW(msg->hwnd, WM_CHAR, c, msg->lParam);
}
