// The wipe the "CLEAN:" command runs: the owner's data chosen in the anti-theft options.
#pragma once

#include "zep/store/anti_theft_settings.h"

namespace zep::service {

// Runs the steps the options of settings choose, in their order, on the calling thread.
void WipeDevice(const AntiTheftSettings& settings, DWORD reserved);

// The steps. Each goes on past an item it cannot delete, but the message wipe, which ends at its
// first failed call (with a line in the debug output).
void DeletePoomItems();
void DeleteAllMessages();
void DeleteNetworkSettings();

// What the walk does with each entry below the folder (its full path and its attributes).
using WipeEntryAction = void (*)(const WCHAR* path, DWORD attributes);
// Walks folder depth first, calling action for each entry after its contents; the folder itself
// stays. A link is handed to action as it is, never walked into.
void DeleteTree(const WCHAR* folder, WipeEntryAction action);
// Removes a folder with RemoveDirectoryW, a file or a link with DeleteFileW.
void DeleteEntry(const WCHAR* path, DWORD attributes);

inline constexpr WCHAR kDocumentsFolder[] = u"\\My Documents";

}  // namespace zep::service
