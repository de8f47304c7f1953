// Kernel debug output: each text is appended to "\.zep\debug.log" of the device (UTF-8, one
// line per call: a missing line end is added), and copied to stderr when ZEP_DEBUG=1. Debug
// output never fails where the caller could see it; a log that cannot be written is skipped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "zep/debug.h"
#include "zep/device.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace {

std::mutex& OutputLock() {
    static std::mutex* lock = new std::mutex;  // lives until exit, after every static
    return *lock;
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void Emit(std::string line) {
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    DWORD savedError = GetLastError();
    int savedErrno = errno;
    {
        std::lock_guard<std::mutex> lock(OutputLock());
        std::string folder = zep::DeviceRoot() + "/.zep";
        ::mkdir(folder.c_str(), 0700);
        int fd = ::open((folder + "/debug.log").c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            WriteAll(fd, line);  // one append per line, so processes do not interleave lines
            ::close(fd);
        }
        const char* debug = std::getenv("ZEP_DEBUG");
        if (debug && std::strcmp(debug, "1") == 0) WriteAll(STDERR_FILENO, line);
    }
    errno = savedErrno;
    SetLastError(savedError);
}

}  // namespace

extern "C" void OutputDebugStringW(LPCWSTR text) {
    if (!text) return;
    Emit(zep::WideToUtf8(text));
}

// The bytes go out as they are: the suite's 8-bit debug texts are ASCII, and the layer's own
// carry host text in UTF-8.
extern "C" void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    Emit(text);
}
