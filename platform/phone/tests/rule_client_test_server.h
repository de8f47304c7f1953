// The test rule clients' class ids, shared by the server module and the inbox tests. Each class
// records every call in the device file "\rules.log"; what it does with a message is its own.
#pragma once

#include "zep/wintypes.h"

// Records and keeps every message.
inline constexpr CLSID CLSID_TestRuleRecorder = {0x5E7A0B11, 0x2C3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x01}};
// Deletes a message whose text begins with "spam", keeps the others.
inline constexpr CLSID CLSID_TestRuleDeleter = {0x5E7A0B11, 0x2C3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x02}};
// Crashes on a message whose text begins with "crash".
inline constexpr CLSID CLSID_TestRuleCrasher = {0x5E7A0B11, 0x2C3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x03}};
// Never answers on a message whose text begins with "hang".
inline constexpr CLSID CLSID_TestRuleHanger = {0x5E7A0B11, 0x2C3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x04}};
// Never comes back from Initialize.
inline constexpr CLSID CLSID_TestRuleInitHanger = {0x5E7A0B11, 0x2C3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x05}};
