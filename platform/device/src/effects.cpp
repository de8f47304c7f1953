// Sounds and vibrations, recorded in the device's hidden folder.
#include "zep/effects.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <cstring>
#include <fstream>

#include "zep/device.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/winerror.h"

namespace {

constexpr std::uint32_t kMaxQueuedWave = 16u << 20;  // bytes; longer sounds are only recorded

std::string Hidden() {
    std::string folder = zep::DeviceRoot() + "/.zep";
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

std::string EffectsFile() { return Hidden() + "/effects"; }

// A CSoundOutput holds this lock exclusively while it lives, so failing to get a shared one means
// a presenter is there. If the lock is granted, the close gives it back at once.
bool PresenterAttached() {
    int fd = ::open((Hidden() + "/presenter.lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Leaves a copy of a wave for the presenter; its name, or "" when none was left.
std::string QueueWave(const unsigned char* data, std::uint32_t size) {
    // Without a presenter nobody would collect the copies, so none is made.
    if (size > kMaxQueuedWave || !PresenterAttached()) return {};
    static std::atomic<unsigned> serial{0};
    std::string folder = Hidden() + "/sounds";
    ::mkdir(folder.c_str(), 0700);
    // The process id keeps processes apart and the counter keeps threads and repeated sounds
    // apart, as in "41-0.wav", "41-1.wav".
    std::string name = std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1)) + ".wav";
    // Written under a dotted name and renamed when complete, so the final name stands for a whole
    // wave.
    std::string temp = folder + "/." + name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {};
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), (folder + "/" + name).c_str()) != 0) {
        ::unlink(temp.c_str());
        return {};
    }
    return name;
}

// One write of a whole line to a file opened for appending, so that lines of several processes
// never mix.
bool Record(const std::string& what) {
    // A line is the tick count, a space, then the text; callers must pass text without line
    // breaks.
    std::string line = std::to_string(GetTickCount()) + " " + what + "\n";
    int fd = ::open(EffectsFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

// Names cannot break a line of the record.
std::string OneLine(std::u16string_view text) {
    std::string out = zep::WideToUtf8(text);
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

std::uint32_t LittleEndian32(const unsigned char* p) {
    // The upper bytes are widened before the shift, which keeps the top one out of the sign bit of
    // an int. Bytes 24 08 00 00 in hex give 0x0824 = 2084.
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace

// Plays nothing itself: it records the request and, for a wave in memory, leaves a copy for the
// presenter. A null sound is recorded as a stop, whatever the flags.
extern "C" BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
    if (!sound) return Record("sound stop") ? TRUE : FALSE;
    const char* loop = (flags & SND_LOOP) ? " loop" : "";
    if (flags & SND_MEMORY) {
        // With SND_MEMORY the pointer leads to the sound's bytes, not to a name.
        const auto* data = reinterpret_cast<const unsigned char*>(sound);
        if (std::memcmp(data, "RIFF", 4) == 0) {
            // The RIFF length leaves out the 4-byte tag and the length field itself, hence the 8:
            // a field of 2084 means 2092 bytes in all.
            std::uint32_t size = LittleEndian32(data + 4) + 8;
            // Queued before the line is recorded, so the file is in place by the time a reader
            // sees its name.
            std::string queued = QueueWave(data, size);
            return Record("sound wave " + std::to_string(size) + " bytes" + loop +
                          (queued.empty() ? "" : " queued " + queued))
                       ? TRUE
                       : FALSE;
        }
        if (std::memcmp(data, "MThd", 4) == 0) return Record(std::string("sound midi") + loop) ? TRUE : FALSE;
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // A file must exist on the device, or nothing is recorded; an alias is recorded unchecked.
    if ((flags & SND_FILENAME) && !zep::DeviceToHostPath(sound, zep::PathResolve::Existing)) return FALSE;
    const char* kind = (flags & SND_FILENAME) ? "sound file " : "sound alias ";
    return Record(kind + OneLine(sound) + loop) ? TRUE : FALSE;
}

extern "C" HRESULT Vibrate(DWORD noteCount, const VIBRATENOTE*, BOOL, DWORD timeout) {
    // Patterns of notes are refused; only plain vibration for a time is recorded. The call returns
    // at once, and no stop line follows when the time runs out.
    if (noteCount != 0) return E_INVALIDARG;
    std::string length = timeout == INFINITE_VIBRATE ? std::string("until stopped") : std::to_string(timeout) + " ms";
    return Record("vibrate " + length) ? S_OK : E_FAIL;
}

extern "C" HRESULT VibrateStop() { return Record("vibrate stop") ? S_OK : E_FAIL; }

namespace zep {

bool RecordEffect(const std::string& what) {
    std::string line = what;
    // A line break would split the entry in two for TakeQueued and RecordedEffects.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return Record(line);
}

CSoundOutput::CSoundOutput() {
    int fd = ::open((Hidden() + "/presenter.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Only one output can hold the lock. A later one keeps -1, and its TakeQueued returns an empty
    // list.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fd = -1;
    }
    lockFd_ = fd;
    struct stat info {};
    if (::stat(EffectsFile().c_str(), &info) == 0) offset_ = info.st_size;  // what came before is not ours
}

CSoundOutput::~CSoundOutput() {
    // Closing the descriptor releases the lock, after which PresenterAttached sees no presenter.
    if (lockFd_ >= 0) ::close(lockFd_);
}

// Returns the waves queued since the last call, in order of recording. The files are not deleted
// here.
std::vector<std::string> CSoundOutput::TakeQueued() {
    std::vector<std::string> paths;
    if (lockFd_ < 0) return paths;
    std::ifstream in(EffectsFile());
    if (!in || !in.seekg(offset_)) return paths;
    const std::string marker = " queued ";
    for (std::string line; std::getline(in, line);) {
        // Reaching the end of the file before a newline means an unfinished line; offset_ is not
        // moved past it, so the next call starts at its beginning.
        if (in.eof()) break;  // a line still being written is read next time
        // The 1 is for the newline getline drops: a line of 30 characters moves the offset by 31.
        offset_ += static_cast<long long>(line.size()) + 1;
        // The name comes last on the line, so the last marker is the one sought: "sound wave 2092
        // bytes queued 41-0.wav" gives "41-0.wav".
        auto at = line.rfind(marker);
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + marker.size());
        // Refusing slashes and leading dots keeps the path inside the sounds folder and leaves out
        // temporary files.
        if (name.find('/') == std::string::npos && !name.empty() && name[0] != '.')
            paths.push_back(Hidden() + "/sounds/" + name);
    }
    return paths;
}

// Reads the whole record from its start, independently of any CSoundOutput; a missing file gives
// an empty list.
std::vector<std::string> RecordedEffects() {
    std::vector<std::string> lines;
    std::ifstream in(EffectsFile());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace zep
