/*
 * Registers the main window's messages by name on the first call and hands out that same set
 * afterwards.
 */
#include "window_messages.h"

namespace zep::service {

const RegisteredMessages& Messages() {
    // Values fill RegisteredMessages by position, so a new name must follow the struct's order.
    static const RegisteredMessages messages{
        RegisterWindowMessageW(u"ZEP55_MSG_RISEGUI"),
        RegisterWindowMessageW(u"ZEP55_MSG_SCHEDULER"),
        RegisterWindowMessageW(u"ZEP55_MSG_TASKFINISHED"),
        RegisterWindowMessageW(u"ZEP60_MSG_CONTINUE_FULLSCAN"),
        RegisterWindowMessageW(u"ZEP55_MSG_GUI_RISEDID"),
        RegisterWindowMessageW(u"ZEP60_MSG_GUI_SMSDLG"),
        RegisterWindowMessageW(u"ZEP55_MSG_GUI_CLOSED"),
    };
    return messages;
}

}  // namespace zep::service
