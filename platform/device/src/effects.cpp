// Sounds and vibrations, recorded in the device's hidden folder.
#include "zep/effects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "zep/device.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/winerror.h"

namespace {

std::string EffectsFile() {
    std::string folder = zep::DeviceRoot() + "/.zep";
    ::mkdir(folder.c_str(), 0700);
    return folder + "/effects";
}

// One write of a whole line to a file opened for appending, so that lines of several processes
// never mix.
bool Record(const std::string& what) {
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
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace

extern "C" BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
    if (!sound) return Record("sound stop") ? TRUE : FALSE;
    const char* loop = (flags & SND_LOOP) ? " loop" : "";
    if (flags & SND_MEMORY) {
        const auto* data = reinterpret_cast<const unsigned char*>(sound);
        if (std::memcmp(data, "RIFF", 4) == 0)
            return Record("sound wave " + std::to_string(LittleEndian32(data + 4) + 8) + " bytes" + loop) ? TRUE
                                                                                                             : FALSE;
        if (std::memcmp(data, "MThd", 4) == 0) return Record(std::string("sound midi") + loop) ? TRUE : FALSE;
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if ((flags & SND_FILENAME) && !zep::DeviceToHostPath(sound, zep::PathResolve::Existing)) return FALSE;
    const char* kind = (flags & SND_FILENAME) ? "sound file " : "sound alias ";
    return Record(kind + OneLine(sound) + loop) ? TRUE : FALSE;
}

extern "C" HRESULT Vibrate(DWORD noteCount, const VIBRATENOTE*, BOOL, DWORD timeout) {
    if (noteCount != 0) return E_INVALIDARG;
    std::string length = timeout == INFINITE_VIBRATE ? std::string("until stopped") : std::to_string(timeout) + " ms";
    return Record("vibrate " + length) ? S_OK : E_FAIL;
}

extern "C" HRESULT VibrateStop() { return Record("vibrate stop") ? S_OK : E_FAIL; }

namespace zep {

std::vector<std::string> RecordedEffects() {
    std::vector<std::string> lines;
    std::ifstream in(EffectsFile());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace zep
