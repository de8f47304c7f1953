// Installing a downloaded bases file: it must pass the engine's own checks before it goes near
// the installed bases; it is written beside them and renamed over them, so the bases file is
// always whole; and the old bases come back when the reload of the new ones fails.
#pragma once

#include <functional>

#include "zep/windows.h"

namespace zep::service {

inline constexpr WCHAR kBasesBackupSuffix[] = u".old";

// True when the engine would take the file: its checksum holds and its records load.
bool IsUsableBasesFile(const WCHAR* path);

// Installs download as basesPath and runs reload. ZEP_E_INVALID_BASES (nothing touched) when the
// download fails the checks, E_FAIL when it could not be put in place (the old bases stay),
// else reload's result; a failed reload puts the old bases back, when there were any.
HRESULT InstallBases(const WCHAR* download, const WCHAR* basesPath, const std::function<HRESULT()>& reload);

}  // namespace zep::service
