// The file that a device process runs, as the file API names it. A program's image name
// ("\Apps\scan.exe") is a module name: its file on the host carries no ".exe", so file calls
// (attributes, reads, delete) need the file's own device path.
#pragma once

#include <optional>
#include <string>

#include "zep/wintypes.h"

namespace zep {

// The device path of the executable file of a process handle; none when the process has ended,
// the handle is no process, or the file lies outside the device. A program of the layer, which
// runs from outside the device, is answered its image when that lies in the device's ROM.
ZEPPLAT_API std::optional<std::u16string> ProcessExecutableFile(HANDLE process);

}  // namespace zep
