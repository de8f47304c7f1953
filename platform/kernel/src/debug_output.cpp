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

// The log stays open between lines (the scanner writes a trace line per block); it is opened
// again when the device folder changes or the file was removed underneath.
class CDebugLog {
public:
    void Append(const std::string& line) {
        std::string path = zep::DeviceRoot() + "/.zep/debug.log";
        if (fd_ >= 0 && (path != path_ || Unlinked())) Close();
        if (fd_ < 0) Open(path);
        if (fd_ >= 0) WriteAll(fd_, line);  // one append per line, so processes do not interleave
    }

private:
    bool Unlinked() const {
        struct stat st{};
        return ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
    }
    void Open(const std::string& path) {
        ::mkdir(path.substr(0, path.size() - std::strlen("/debug.log")).c_str(), 0700);
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        path_ = path;
    }
    void Close() {
        ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    std::string path_;
};

void Emit(std::string line) {
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    DWORD savedError = GetLastError();
    int savedErrno = errno;
    {
        std::lock_guard<std::mutex> lock(OutputLock());
        static CDebugLog* log = new CDebugLog;  // lives until exit, after every static
        log->Append(line);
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
