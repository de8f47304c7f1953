// The lock screen's layout. The screen itself needs the platform's dialogs, which are not in
// this build yet: until then a lock cannot be shown and stays persisted.
#include "lock_dialog.h"

namespace zep::service {
namespace {

RECT Box(int left, int top, int right, int bottom) { return RECT{left, top, right, bottom}; }

class CLockDialogScreen final : public ILockScreen {
public:
    bool Run(CDeviceLock&) override { return false; }
};

}  // namespace

LockLayout ComputeLockLayout(int width, int height, int labelHeight, int editHeight, int messageHeight) {
    LockLayout l;
    l.label = Box(4, 44, width - 4, 44 + labelHeight);
    const int editTop = 45 + labelHeight;
    l.edit = Box(12, editTop, width - 48, editTop + editHeight);
    l.ok = Box(l.edit.right + 2, l.edit.top, width - 4, l.edit.bottom);
    l.message = Box(4, l.edit.bottom + 5, width - 4, l.edit.bottom + 5 + messageHeight);
    const bool squareSmall = width == height && (width == 240 || width == 320 || width == 480);
    const int s = squareSmall ? 23 : 30;
    l.buttonSize = s;
    const int centre = width / 2 - s / 2;
    const int columns[3] = {centre - (s + 2), centre, centre + s + 2};
    int top = l.message.bottom + 2;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            l.digits[row * 3 + column] = Box(columns[column], top, columns[column] + s, top + s);
        top += s + 2;
    }
    l.digits[9] = Box(columns[0], top, columns[0] + s, top + s);
    l.clear = Box(columns[1], top, columns[1] + 2 * s + 2, top + s);
    return l;
}

ILockScreen& LockDialogScreen() {
    static CLockDialogScreen screen;
    return screen;
}

}  // namespace zep::service
