// The process image's device path and the device names of module files (see module.h).
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

#include "module_internal.h"
#include "zep/device.h"
#include "zep/module.h"
#include "zep/text.h"

namespace zep::detail {
namespace {

// Works out which device path the process image answers to and translates module file names
// between host and device spelling. The image path is computed anew at each request from an
// override, the environment or the running executable, so a changed override shows in the next
// answer. The folder is cut from that path, and module files outside the device are placed in it.
// The override is the only state kept here, and its mutex guards both reading and writing.
struct ImageState {
    std::mutex mutex;
    std::optional<std::u16string> explicitPath;
};

ImageState& Image() {
    static ImageState* state = new ImageState;  // lives until exit, after every static
    return *state;
}

bool EndsWithNoCase(std::u16string_view name, std::u16string_view suffix) {
    // The length test comes first because the unsigned subtraction would wrap for a name shorter
    // than the suffix.
    return name.size() >= suffix.size() &&
           WideEqualNoCase(name.substr(name.size() - suffix.size()), suffix);
}

std::string BaseNameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "ZEPMain7" -> "ZEPMain7.exe": programs carry no suffix on the host.
std::u16string DeviceProgramName(const std::string& hostName) {
    std::u16string name = HostNameToDevice(hostName);
    if (name.find(u'.') == std::u16string::npos) name += u".exe";
    return name;
}

}  // namespace

std::string ExecutableHostPath() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned count; failure gives
    // an empty path.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ExecutableHostFolder() {
    std::string exe = ExecutableHostPath();
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::u16string ProcessImagePath() {
    {
        std::lock_guard<std::mutex> lock(Image().mutex);
        if (Image().explicitPath) return *Image().explicitPath;
    }
    // An empty ZEP_IMAGE counts as unset, whereas an empty explicit path is still an override.
    if (const char* env = std::getenv("ZEP_IMAGE"); env && *env) return Utf8ToWide(env);
    std::string exe = ExecutableHostPath();
    if (auto device = HostToDevicePath(exe)) {
        auto slash = device->rfind(u'\\');
        return device->substr(0, slash + 1) + DeviceProgramName(BaseNameOf(exe));
    }
    return std::u16string(kDefaultProgramFolder) + u"\\" + DeviceProgramName(BaseNameOf(exe));
}

std::u16string ProcessImageFolder() {
    std::u16string image = ProcessImagePath();
    // An override or ZEP_IMAGE is returned as given, so it may hold forward slashes that the
    // search below would miss.
    for (auto& c : image)
        if (c == u'/') c = u'\\';
    auto slash = image.rfind(u'\\');
    if (slash == std::u16string::npos) return u"\\";
    // An image in the root, such as "\a.exe", has its slash at 0; cutting there would leave an
    // empty folder.
    return slash == 0 ? std::u16string(u"\\") : image.substr(0, slash);
}

std::u16string DeviceModuleName(const std::string& hostName) {
    std::u16string name = HostNameToDevice(hostName);
    if (EndsWithNoCase(name, u".so")) return name.substr(0, name.size() - 3) + u".dll";
    return name;
}

std::string HostModuleName(std::u16string_view deviceName) {
    std::u16string name(deviceName);
    // At most one rule applies: "zepe.dll" and "zepe" both give "zepe.so", "ZEPMain7.exe" gives
    // "ZEPMain7", and "zepe.so" passes through unchanged.
    if (EndsWithNoCase(name, u".dll")) name = name.substr(0, name.size() - 4) + u".so";
    else if (EndsWithNoCase(name, u".exe")) name = name.substr(0, name.size() - 4);
    else if (name.find(u'.') == std::u16string::npos) name += u".so";
    return DeviceNameToHost(name);
}

std::u16string DeviceModulePath(const std::string& hostPath) {
    std::string name = BaseNameOf(hostPath);
    if (auto device = HostToDevicePath(hostPath)) {
        auto slash = device->rfind(u'\\');
        return device->substr(0, slash + 1) + DeviceModuleName(name);
    }
    // Outside the device: the file lies beside the program, so it shows in the program folder.
    std::u16string folder = ProcessImageFolder();
    // The folder is never empty, so back() is valid; the root already ends in a backslash and must
    // not get a second.
    if (folder.back() != u'\\') folder += u'\\';
    return folder + DeviceModuleName(name);
}

}  // namespace zep::detail

namespace zep {

void SetProcessImagePath(LPCWSTR devicePath) {
    std::lock_guard<std::mutex> lock(detail::Image().mutex);
    if (devicePath) detail::Image().explicitPath = std::u16string(devicePath);
    else detail::Image().explicitPath.reset();
}

}  // namespace zep
