#include "zep/process_file.h"

#include <unistd.h>

#include <string>

#include "process_state.h"
#include "zep/device.h"
#include "zep/fileapi.h"

namespace zep {

std::optional<std::u16string> ProcessExecutableFile(HANDLE process) {
    DWORD saved = GetLastError();
    auto state = detail::LookupProcess(process);
    SetLastError(saved);
    if (!state || state->exited.load()) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(state->pid) + "/exe";
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    // The id may have passed to another process since it was read.
    if (!detail::PidfdSignal(state->pidfd, 0)) return std::nullopt;
    if (auto file = HostToDevicePath(std::string(target, static_cast<std::size_t>(length)))) return file;
    // A program of the layer runs from outside the device; its file is its image in the ROM.
    const DWORD attributes = GetFileAttributesW(state->image.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_INROM)) return state->image;
    return std::nullopt;
}

}  // namespace zep
