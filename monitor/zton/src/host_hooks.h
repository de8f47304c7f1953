// The hooks of host processes' file calls, which the file-system server's watch runs.
#pragma once

namespace zton {
void InstallHostHooks();
}
