// The device's phone stand-ins from the command line: incoming SMS, the inbox, the contacts, the
// SMS the device sent, failing sends and the SIM.
#pragma once

#include "device_tool.h"

namespace zep::devicetool {

int SmsCommand(const Invocation& call);
int InboxCommand(const Invocation& call);
int ContactsCommand(const Invocation& call);
int OutboxCommand(const Invocation& call);
int SmsFailCommand(const Invocation& call);
int SimCommand(const Invocation& call);

}  // namespace zep::devicetool
