// The device's screen profile and the calls that answer from it.
#include "zep/display.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "zep/device.h"
#include "zep/winerror.h"

namespace zep {

namespace {

constexpr char16_t kOemInfo[] = u"Zep handheld";

// The first entry is also the default when the display file is missing or names no profile here.
constexpr DisplayProfile kProfiles[] = {
    {"pocketpc-240x320", 240, 320, 96, PlatformType::PocketPC},
    {"pocketpc-480x640", 480, 640, 192, PlatformType::PocketPC},
    {"smartphone-176x220", 176, 220, 96, PlatformType::SmartPhone},
    {"smartphone-240x320", 240, 320, 96, PlatformType::SmartPhone},
    {"square-240x240", 240, 240, 96, PlatformType::PocketPC},
    {"landscape-320x240", 320, 240, 96, PlatformType::PocketPC},
};

// The mutex guards both fields. The pointer refers into kProfiles and is not owned.
struct CachedProfile {
    std::mutex mutex;
    std::uint32_t generation = 0;
    const DisplayProfile* profile = &kProfiles[0];
};

// Does not return null: a missing file, an empty first line or an unknown name all give the first
// profile. Trailing spaces and carriage returns are trimmed, so "square-240x240 \r" still matches.
const DisplayProfile* ReadProfile(const std::string& root) {
    std::ifstream in(root + "/.zep/display");
    std::string line;
    if (!in || !std::getline(in, line)) return &kProfiles[0];
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const DisplayProfile* found = FindDisplayProfile(line);
    return found ? found : &kProfiles[0];
}

// The size is in bytes and must cover the terminator: "PocketPC" needs (8 + 1) * 2 = 18, so 17
// fails with ERROR_INSUFFICIENT_BUFFER and nothing is copied.
BOOL CopyText(const char16_t* text, UINT bytes, LPVOID out) {
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::size_t needed = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    if (bytes < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(out, text, needed);
    return TRUE;
}

}  // namespace

std::span<const DisplayProfile> DisplayProfiles() { return kProfiles; }

// The match is exact and case-sensitive; the pointer stays valid for the life of the process.
const DisplayProfile* FindDisplayProfile(std::string_view name) {
    for (const DisplayProfile& p : kProfiles)
        if (name == p.name) return &p;
    return nullptr;
}

// The reference points into the constant table, so it may be used after the lock is released, even
// if another thread switches the profile.
const DisplayProfile& CurrentDisplayProfile() {
    // Left undeleted on purpose of lifetime: destructors running at exit may still ask for the
    // profile.
    static auto* cache = new CachedProfile;  // lives until exit
    std::string root = DeviceRoot();
    std::lock_guard lock(cache->mutex);
    std::uint32_t generation = DeviceRootGeneration();
    // The file is read again only when the root's generation changes. WriteDisplayProfile does not
    // touch this cache, so rewriting the file alone leaves the cached profile in use.
    if (cache->generation != generation) {
        cache->profile = ReadProfile(root);
        cache->generation = generation;
    }
    return *cache->profile;
}

bool WriteDisplayProfile(const std::string& deviceFolder, std::string_view name) {
    // Refusing unknown names here keeps ReadProfile from silently falling back to the default
    // later.
    if (!FindDisplayProfile(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The result of mkdir is not checked: the folder usually exists, and a real failure shows up
    // in the open below.
    std::string hidden = deviceFolder + "/.zep";
    ::mkdir(hidden.c_str(), 0700);
    // In the same folder as its target, because rename cannot cross file systems.
    std::string temp = hidden + "/display.tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::string line = std::string(name) + "\n";
    bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    // A rename, so that a process reading it never sees half a line.
    if (!written || ::rename(temp.c_str(), (hidden + "/display").c_str()) != 0) {
        ::unlink(temp.c_str());
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

// Multiplies before dividing, so the integer division loses nothing at the listed densities: 13
// stays 13 at 96 dpi and becomes 26 at 192.
int ScaleToDisplay(int length96) { return length96 * CurrentDisplayProfile().dpi / 96; }

}  // namespace zep

// Answers in pixels of the current profile. Borders stay 1 pixel at any density, and an unknown
// index gives 0 without setting an error.
extern "C" int GetSystemMetrics(int index) {
    const zep::DisplayProfile& p = zep::CurrentDisplayProfile();
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return p.width;
    case SM_CYSCREEN: return p.height;
    // On the 480x640 profile at 192 dpi this is 640 - 52 = 588.
    case SM_CYFULLSCREEN: return p.height - zep::ScaleToDisplay(26);  // less the task bar
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return zep::ScaleToDisplay(13);
    case SM_CYCAPTION:
    case SM_CYMENU: return zep::ScaleToDisplay(26);
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return zep::ScaleToDisplay(3);
    case SM_CXICON:
    case SM_CYICON: return zep::ScaleToDisplay(32);
    case SM_CXSMICON:
    case SM_CYSMICON: return zep::ScaleToDisplay(16);
    default: return 0;
    }
}

// For both actions param is the size of the buffer in bytes, not characters; the last argument is
// ignored.
extern "C" BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID value, UINT) {
    using zep::CopyText;
    switch (action) {
    case SPI_GETPLATFORMTYPE:
        return CopyText(zep::CurrentDisplayProfile().platform == zep::PlatformType::SmartPhone
                            ? u"SmartPhone" : u"PocketPC",
                        param, value);
    case SPI_GETOEMINFO: return CopyText(zep::kOemInfo, param, value);
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}
