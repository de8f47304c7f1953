// RegisterWindowMessageW: one table per device, the file "\.zep\messages" (0600), read and
// extended under an exclusive flock, so every process of the device gives one name one id.
// Each entry is a 16-bit length and that many UTF-16 units; entry n has the id 0xC000 + n.
// Names compare without case; the first spelling registered is kept.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "file_lock.h"
#include "zep/device.h"
#include "zep/text.h"
#include "zep/winerror.h"
#include "zep/winuser.h"

namespace {

constexpr UINT kLastRegisteredMessage = 0xFFFF;
constexpr std::size_t kMaxNameChars = 255;

std::u16string Folded(std::u16string_view name) {
    std::u16string out(name);
    for (auto& c : out) c = zep::WideToUpper(c);
    return out;
}

// Ids this process already has, by device folder and folded name: ids never change once given.
std::mutex g_cacheMutex;
auto* g_cache = new std::map<std::pair<std::string, std::u16string>, UINT>;  // lives until exit

UINT LookUpOrAdd(const std::string& root, std::u16string_view name) {
    ::mkdir((root + "/.zep").c_str(), 0700);
    zep::ui::CFileLock file(root + "/.zep/messages");
    if (file.Fd() < 0) {
        SetLastError(zep::Win32ErrorFromErrno(errno));
        return 0;
    }
    std::vector<char> bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(file.Fd(), buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(zep::Win32ErrorFromErrno(errno));
            return 0;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // Walk the entries; a torn last entry (a writer killed mid-append) is cut off and rewritten.
    std::size_t offset = 0;
    UINT id = kFirstRegisteredMessage;
    while (offset + 2 <= bytes.size()) {
        std::uint16_t length;
        std::memcpy(&length, bytes.data() + offset, 2);
        if (offset + 2 + length * 2u > bytes.size()) break;
        std::u16string entry(length, u'\0');
        std::memcpy(entry.data(), bytes.data() + offset + 2, length * 2u);
        if (zep::WideEqualNoCase(entry, name)) return id;
        offset += 2 + length * 2u;
        ++id;
    }
    if (id > kLastRegisteredMessage) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    std::vector<char> entry(2 + name.size() * 2);
    std::uint16_t length = static_cast<std::uint16_t>(name.size());
    std::memcpy(entry.data(), &length, 2);
    std::memcpy(entry.data() + 2, name.data(), name.size() * 2);
    if (::ftruncate(file.Fd(), static_cast<off_t>(offset)) != 0 ||
        ::pwrite(file.Fd(), entry.data(), entry.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(entry.size())) {
        SetLastError(zep::Win32ErrorFromErrno(errno));
        return 0;
    }
    return id;
}

}  // namespace

extern "C" UINT RegisterWindowMessageW(LPCWSTR name) {
    std::size_t length = name ? zep::WideLengthBounded(name, kMaxNameChars + 1) : 0;
    if (length == 0 || length > kMaxNameChars) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string_view view(name, length);
    const std::string root = zep::DeviceRoot();
    auto key = std::make_pair(root, Folded(view));
    {
        std::lock_guard lock(g_cacheMutex);
        if (auto it = g_cache->find(key); it != g_cache->end()) return it->second;
    }
    UINT id = LookUpOrAdd(root, view);
    if (id != 0) {
        std::lock_guard lock(g_cacheMutex);
        (*g_cache)[key] = id;
    }
    return id;
}
