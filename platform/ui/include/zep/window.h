// The window framework: a window whose messages reach one virtual handler of a C++ object.
//
//   class CMyWindow : public zep::CWindow {
//       BOOL ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result) override {
//           if (message == WM_CLOSE) { result = 0; return TRUE; }  // handled
//           return FALSE;                                          // DefWindowProcW handles it
//       }
//   };
//
// The class is registered with RegisterWindowClass (its window procedure is the framework's);
// Create makes the window, and from WM_NCCREATE on every message goes to the object.
#pragma once

#include "zep/winuser.h"

namespace zep {

class ZEPPLAT_API CWindow {
public:
    CWindow() = default;
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;
    // Destroys a window still open.
    virtual ~CWindow();

    // TRUE when the message was handled, with its result in result.
    virtual BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    // The procedure that unhandled messages go to.
    virtual WNDPROC GetWindowProc() { return &DefWindowProcW; }
    // After WM_NCDESTROY, when the window is gone.
    virtual void OnFinalMessage(HWND) {}

    // Registers a class whose windows the framework serves; wc's window procedure is ignored.
    static ATOM RegisterWindowClass(WNDCLASSW wc);
    // NULL rect: the default position and size.
    HWND Create(LPCWSTR className, HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD exStyle = 0,
                UINT id = 0, LPVOID param = nullptr);
    BOOL DestroyWindow();

    HWND Handle() const { return hwnd_; }
    // The creation's own parameter (CREATESTRUCTW's lpCreateParams is the object itself).
    LPVOID CreateParam() const { return param_; }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessageW(hwnd_, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return PostMessageW(hwnd_, message, wParam, lParam);
    }

    static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    HWND hwnd_ = nullptr;
    LPVOID param_ = nullptr;
};

}  // namespace zep
