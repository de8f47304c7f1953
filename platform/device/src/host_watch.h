// Internal: the file-system server's watch of host files and the device processes it serves.
#pragma once

#include <sys/types.h>

namespace zep::server {

// Starts the fanotify watch where the machine allows it (else says so once on stderr).
void StartHostFileWatch();

// The device's processes: those with a connection to this server.
bool IsDeviceClient(pid_t pid);

}  // namespace zep::server
