// A stand-in for the GUI library in the service's tests: a GUI window that agrees to close or
// refuses, and question dialogs that answer what the test set, filling the dialog slot while
// they "show".
#include <cstdio>
#include <string>

#include "zep/fileapi.h"
#include "zep/text.h"
#include "zep/window.h"

namespace {

int g_closeAnswer = 0;
int g_dialogAnswer = 0;
int g_raiseDialogPosts = 0;
HWND* g_slotSeen = nullptr;
HWND g_slotValue = nullptr;

class CStandInGui : public zep::CWindow {
public:
    BOOL ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) override {
        if (message == WM_CLOSE && wParam == 0xFFFF) {
            result = g_closeAnswer;
            return TRUE;
        }
        if (message == WM_COMMAND && (wParam & 0xFFFF) == 1088) {
            ++g_raiseDialogPosts;
            result = 0;
            return TRUE;
        }
        return FALSE;
    }
};

CStandInGui g_gui;

}  // namespace

extern "C" __attribute__((visibility("default"))) void StandInConfigure(int closeAnswer, int dialogAnswer) {
    g_closeAnswer = closeAnswer;
    g_dialogAnswer = dialogAnswer;
}

extern "C" __attribute__((visibility("default"))) int StandInRaiseDialogPosts() { return g_raiseDialogPosts; }
extern "C" __attribute__((visibility("default"))) HWND StandInSlotWhileShown() { return g_slotValue; }

extern "C" __attribute__((visibility("default"))) HWND GetPlugin(void*, HWND) {
    if (!g_gui.Handle()) {
        WNDCLASSW wc{};
        wc.lpszClassName = u"StandInGui";
        zep::CWindow::RegisterWindowClass(wc);
        g_gui.Create(u"StandInGui", nullptr, nullptr, u"stand-in GUI", 0);
    }
    return g_gui.Handle();
}

extern "C" __attribute__((visibility("default"))) int ShowDisinfectDialog(const WCHAR*, int, const WCHAR*, HWND,
                                                                          HWND* slot) {
    g_slotSeen = slot;
    if (slot) *slot = GetPlugin(nullptr, nullptr);
    g_slotValue = slot ? *slot : nullptr;
    return g_dialogAnswer;
}

// In a service started on a device the test answers through device files: "\\Temp\\standin-sms-answer"
// holds the answer, and each question is noted as a line "sender<TAB>text" in
// "\\Temp\\standin-sms-asked".
extern "C" __attribute__((visibility("default"))) int ShowSMSDialog(const WCHAR* sender, int, const WCHAR* text,
                                                                    HWND) {
    std::string line = zep::WideToUtf8(sender ? sender : u"") + "\t" + zep::WideToUtf8(text ? text : u"") + "\n";
    if (std::FILE* asked = _wfopen(u"\\Temp\\standin-sms-asked", u"a")) {
        std::fwrite(line.data(), 1, line.size(), asked);
        std::fclose(asked);
    }
    if (std::FILE* answer = _wfopen(u"\\Temp\\standin-sms-answer", u"r")) {
        int value = 0;
        int read = std::fscanf(answer, "%d", &value);
        std::fclose(answer);
        if (read == 1) return value;
    }
    return g_dialogAnswer == 0 ? 6 : 7;
}
