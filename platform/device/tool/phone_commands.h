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
int PimCommand(const Invocation& call);
int NetCommand(const Invocation& call);

// Registers the device's own in-process servers (Pocket Outlook): false when one cannot be.
bool RegisterPhoneServers();

}  // namespace zep::devicetool
