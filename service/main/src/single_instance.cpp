/*
 * Lets one process claim a named mutex and passes a start's command word on to the main window
 * that is already there. The claim lasts only as long as the object, whose destructor closes the
 * handle.
 */
#include "single_instance.h"

#include <string_view>

#include "window_messages.h"
#include "zep/sync.h"

namespace zep::service {

UINT MessageOfCommandWord(const WCHAR* commandLine) {
    std::u16string_view word(commandLine ? commandLine : u"");
    if (word == u"gui") return Messages().riseGui;
    if (word == u"AppRunAtTime") return Messages().scheduler;
    return 0;
}

CSingleInstance::~CSingleInstance() {
    if (mutex_) CloseHandle(mutex_);
}

BOOL CSingleInstance::CheckSingleInstance(const WCHAR* commandLine, UINT* messageId) {
    mutex_ = CreateMutexW(nullptr, TRUE, kInstanceMutexName);
    BOOL first = TRUE;
    // The creator already owns the mutex, so its wait returns at once; a later process times out
    // after 10 ms.
    if (WaitForSingleObject(mutex_, 10) == WAIT_TIMEOUT) {
        CloseHandle(mutex_);
        mutex_ = nullptr;
        first = FALSE;
    }
    *messageId = 0;
    HWND window = FindWindowW(nullptr, kMainWindowTitle);
    UINT message = MessageOfCommandWord(commandLine);
    if (message && window) PostMessageW(window, message, 0, 0);
    *messageId = message;
    return first;
}

}  // namespace zep::service
