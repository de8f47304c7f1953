// The device's phone stand-ins from the command line: incoming SMS, the inbox, the contacts.
#pragma once

#include "device_tool.h"

namespace zep::devicetool {

int SmsCommand(const Invocation& call);
int InboxCommand(const Invocation& call);
int ContactsCommand(const Invocation& call);

}  // namespace zep::devicetool
