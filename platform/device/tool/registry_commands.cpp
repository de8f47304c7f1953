/*
 * Carries out the reg and regsvr commands against the device's registry and modules. RegCommand
 * checks the arguments and the device, has ParseKey split the key text into hive and path, and
 * passes on to Get, Set or Delete. Set turns typed text into registry bytes through ParseType and
 * ParseData; DataText turns bytes back into text for what Get and Set print. Wrong arguments end
 * in Fail, while errors from the registry or from loading a module go through Missing, which
 * returns 1.
 */
#include "registry_commands.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zep/module.h"
#include "zep/objbase.h"
#include "zep/text.h"
#include "zep/winreg.h"

namespace zep::devicetool {
namespace {

struct KeyName {
    HKEY hive = nullptr;
    std::string hiveName;  // the long form, for what the command prints
    std::u16string path;   // below the hive, '\'-separated
};

// Turns '/' into '\', splits at the first separator and compares the hive part without regard to
// case. hklm/Software/App gives HKEY_LOCAL_MACHINE and the path Software\App; a bare HKLM gives an
// empty path, which Set and the deletion of a key refuse.
std::optional<KeyName> ParseKey(const std::string& text) {
    std::string key = text;
    for (auto& c : key)
        if (c == '/') c = '\\';
    std::string first = key.substr(0, key.find('\\'));
    std::string rest = first.size() < key.size() ? key.substr(first.size() + 1) : "";
    std::string upper = first;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Hive {
        const char* longName;
        const char* shortName;
        HKEY hive;
    } const hives[] = {
        {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
        {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
        {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    };
    for (const auto& h : hives)
        if (upper == h.longName || upper == h.shortName)
            return KeyName{h.hive, h.longName, Utf8ToWide(rest)};
    return std::nullopt;
}

std::string Shown(const KeyName& key) {
    return key.path.empty() ? key.hiveName : key.hiveName + "\\" + WideToUtf8(key.path);
}

std::string ShownValue(const std::string& name) { return name.empty() ? "(default)" : name; }

// A failure of the registry itself or a missing key or value: exit 1.
int Missing(const std::string& what, LONG rc) {
    std::fprintf(stderr, "zep device: %s (error %ld)\n", what.c_str(), static_cast<long>(rc));
    return 1;
}

struct TypeName {
    const char* name;
    DWORD type;
};
const TypeName kTypes[] = {
    {"REG_SZ", REG_SZ},         {"REG_EXPAND_SZ", REG_EXPAND_SZ}, {"REG_MULTI_SZ", REG_MULTI_SZ},
    {"REG_DWORD", REG_DWORD},   {"REG_BINARY", REG_BINARY},       {"REG_NONE", REG_NONE},
};

// A type outside the table is printed as its number, so Get can still show a value that Set has no
// name for.
std::string TypeText(DWORD type) {
    for (const auto& t : kTypes)
        if (t.type == type) return t.name;
    return "type " + std::to_string(type);
}

// REG_NONE is in the table for printing but is refused here; ParseData would otherwise read its
// text as hex digits.
std::optional<DWORD> ParseType(const std::string& text) {
    std::string upper = text;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& t : kTypes)
        if (upper == t.name && t.type != REG_NONE) return t.type;
    return std::nullopt;
}

// The byte count includes the terminating null, and embedded nulls survive because the length
// comes from size(): "ab" gives 3 units, 6 bytes.
std::vector<BYTE> WideData(const std::u16string& text) {
    auto* p = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(p, p + (text.size() + 1) * sizeof(WCHAR));
}

// The data of a value as the command line gives it, or nothing when it does not parse.
std::optional<std::vector<BYTE>> ParseData(DWORD type, const std::string& text) {
    if (type == REG_SZ || type == REG_EXPAND_SZ) return WideData(Utf8ToWide(text));
    if (type == REG_MULTI_SZ) {
        std::u16string all;
        std::size_t start = 0;
        for (;;) {
            std::size_t end = text.find("\\0", start);
            all += Utf8ToWide(text.substr(start, end == std::string::npos ? end : end - start));
            all.push_back(0);
            if (end == std::string::npos) break;
            start = end + 2;
        }
        return WideData(all);  // the list's final terminator
    }
    if (type == REG_DWORD) {
        // strtoull would read an empty text as 0 and wrap a negative number round, so both are
        // turned away first. Base 0 takes decimal, 0x hex and, after a leading 0, octal: 010 is 8.
        if (text.empty() || text[0] == '-') return std::nullopt;
        char* end = nullptr;
        unsigned long long number = std::strtoull(text.c_str(), &end, 0);
        // A number too large even for strtoull comes back as the largest unsigned long long, so
        // the range test catches it too.
        if (*end != 0 || number > 0xFFFFFFFFull) return std::nullopt;
        DWORD value = static_cast<DWORD>(number);
        auto* p = reinterpret_cast<const BYTE*>(&value);
        return std::vector<BYTE>(p, p + sizeof(value));
    }
    // REG_BINARY: two hex digits a byte.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::string pair = text.substr(i, 2);
        // Both characters are checked because strtoul by itself would let through a sign, a
        // leading space or a half valid pair such as 1g.
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return std::nullopt;
        bytes.push_back(static_cast<BYTE>(std::strtoul(pair.c_str(), nullptr, 16)));
    }
    return bytes;
}

// Copies the bytes into whole 16-bit units first, so the string forms leave out an odd last byte.
// A REG_DWORD that is not 4 bytes long is shown in hex like REG_BINARY: the bytes 0a ff give 0aff.
std::string DataText(DWORD type, const std::vector<BYTE>& data) {
    std::u16string wide(data.size() / sizeof(WCHAR), 0);
    if (!wide.empty()) std::memcpy(wide.data(), data.data(), wide.size() * sizeof(WCHAR));
    if (type == REG_SZ || type == REG_EXPAND_SZ) return WideToUtf8(wide.substr(0, wide.find(u'\0')));
    if (type == REG_MULTI_SZ) {
        std::string text;
        std::size_t start = 0;
        // An empty string marks the end of the list. Data that lacks its closing nulls ends at the
        // size of the buffer instead.
        while (start < wide.size() && wide[start] != 0) {
            std::size_t end = wide.find(u'\0', start);
            if (end == std::u16string::npos) end = wide.size();
            if (!text.empty()) text += "\\0";
            text += WideToUtf8(wide.substr(start, end - start));
            start = end + 1;
        }
        return text;
    }
    if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
        DWORD value = 0;
        std::memcpy(&value, data.data(), sizeof(value));
        return std::to_string(value);
    }
    std::string hex;
    char digits[3];
    for (BYTE b : data) {
        std::snprintf(digits, sizeof(digits), "%02x", b);
        hex += digits;
    }
    return hex;
}

int Get(const KeyName& key, const std::string& name) {
    UniqueKey opened;
    LONG rc = RegOpenKeyExW(key.hive, key.path.c_str(), 0, KEY_READ, opened.put());
    if (rc != ERROR_SUCCESS) return Missing("no key " + Shown(key), rc);
    std::u16string wideName = Utf8ToWide(name);
    DWORD type = 0;
    DWORD size = 0;
    std::vector<BYTE> data;
    // The value may grow between the two reads.
    do {
        // Asks for the size alone, without a buffer, so that data can be made large enough for the
        // second read.
        rc = RegQueryValueExW(opened.get(), wideName.c_str(), nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS) break;
        data.resize(size);
        rc = RegQueryValueExW(opened.get(), wideName.c_str(), nullptr, &type, data.data(), &size);
    } while (rc == ERROR_MORE_DATA);
    if (rc != ERROR_SUCCESS) return Missing("no value " + ShownValue(name) + " in " + Shown(key), rc);
    // The second read sets size to the bytes it returned, which are fewer than the buffer holds if
    // the value shrank meanwhile.
    data.resize(size);
    return Done(Shown(key) + " " + ShownValue(name) + " " + TypeText(type) + " " + DataText(type, data));
}

int Set(const KeyName& key, const std::string& name, const std::string& typeText, const std::string& value) {
    // Type and data are parsed before the key is created, so a bad argument leaves no empty key
    // behind.
    auto type = ParseType(typeText);
    if (!type) return Fail("unknown type '" + typeText + "' (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY)");
    auto data = ParseData(*type, value);
    if (!data) return Fail("'" + value + "' is no " + typeText + " value");
    if (key.path.empty()) return Fail("a value needs a key below the hive");
    UniqueKey opened;
    LONG rc = RegCreateKeyExW(key.hive, key.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, opened.put(), nullptr);
    if (rc != ERROR_SUCCESS) return Missing("cannot create " + Shown(key), rc);
    std::u16string wideName = Utf8ToWide(name);
    rc = RegSetValueExW(opened.get(), wideName.c_str(), 0, *type, data->data(), static_cast<DWORD>(data->size()));
    if (rc != ERROR_SUCCESS) return Missing("cannot set " + ShownValue(name) + " in " + Shown(key), rc);
    // Prints from the bytes just written, not from the typed text: 0x10 as a REG_DWORD is reported
    // as 16.
    return Done("set " + Shown(key) + " " + ShownValue(name) + " " + TypeText(*type) + " " +
                DataText(*type, *data));
}

// No name means the whole key, while an empty name means the key's default value, hence the
// optional.
int Delete(const KeyName& key, const std::optional<std::string>& name) {
    if (!name) {
        if (key.path.empty()) return Fail("a hive cannot be deleted");
        LONG rc = RegDeleteKeyW(key.hive, key.path.c_str());
        if (rc != ERROR_SUCCESS) return Missing("cannot delete " + Shown(key), rc);
        return Done("deleted key " + Shown(key));
    }
    UniqueKey opened;
    LONG rc = RegOpenKeyExW(key.hive, key.path.c_str(), 0, KEY_WRITE, opened.put());
    if (rc != ERROR_SUCCESS) return Missing("no key " + Shown(key), rc);
    rc = RegDeleteValueW(opened.get(), Utf8ToWide(*name).c_str());
    if (rc != ERROR_SUCCESS) return Missing("cannot delete " + ShownValue(*name) + " in " + Shown(key), rc);
    return Done("deleted value " + ShownValue(*name) + " in " + Shown(key));
}

}  // namespace

int RegCommand(const Invocation& call) {
    const auto& args = call.args;
    const char* usage = "usage: reg get KEY [NAME] | reg set KEY NAME TYPE VALUE | reg delete KEY [NAME]";
    if (args.size() < 2) return Fail(usage);
    if (!DeviceExists(call.deviceFolder)) return Fail("no device at " + call.deviceFolder);
    auto key = ParseKey(args[1]);
    if (!key) return Fail("'" + args[1] + "' does not start with HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_CLASSES_ROOT");
    const std::string& verb = args[0];
    if (verb == "get" && args.size() <= 3) return Get(*key, args.size() == 3 ? args[2] : "");
    if (verb == "set" && args.size() == 5) return Set(*key, args[2], args[3], args[4]);
    if (verb == "delete" && args.size() <= 3)
        return Delete(*key, args.size() == 3 ? std::optional<std::string>(args[2]) : std::nullopt);
    return Fail(usage);
}

int RegsvrCommand(const Invocation& call) {
    if (call.args.size() != 1) return Fail("usage: regsvr MODULE");
    if (!DeviceExists(call.deviceFolder)) return Fail("no device at " + call.deviceFolder);
    const std::string& module = call.args[0];
    HMODULE handle = LoadLibraryW(Utf8ToWide(module).c_str());
    if (!handle) return Missing("cannot load " + module, static_cast<LONG>(GetLastError()));
    auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(handle, "DllRegisterServer"));
    if (!registerServer) {
        FreeLibrary(handle);
        return Missing(module + " has no DllRegisterServer", static_cast<LONG>(ERROR_PROC_NOT_FOUND));
    }
    // A server may use COM while it registers.
    HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = registerServer();
    // Balances CoInitializeEx only where that succeeded, S_FALSE included, and does so while the
    // module is still loaded.
    if (SUCCEEDED(init)) CoUninitialize();
    FreeLibrary(handle);
    char line[64];
    std::snprintf(line, sizeof(line), "0x%08X", static_cast<unsigned>(hr));
    std::string result = "DllRegisterServer of " + module + ": " + line;
    // Any non-negative HRESULT counts as registered, so S_FALSE also ends in exit 0 with its code
    // printed.
    if (FAILED(hr)) {
        std::fprintf(stderr, "zep device: %s\n", result.c_str());
        return 1;
    }
    return Done(result);
}

}  // namespace zep::devicetool
