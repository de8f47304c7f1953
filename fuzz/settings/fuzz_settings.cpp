// settings.dat is read back from the device's storage, where anything may have happened to it:
// the loader must hold up against any bytes, and what it accepts must survive its own forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings_section.h"
#include "zep/device.h"
#include "zep/store/settings_store.h"

namespace {

std::string g_settingsHost;

// g_settingsHost names the file directly inside the temporary root, so its parent path is the
// whole root. Errors are dropped because this runs at exit.
void RemoveDevice() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(g_settingsHost).parent_path(), ignored);
}

// Builds an empty section object for the round trip below. Any id without a case of its own gets
// the firewall section, so a new id in that loop needs a case here.
std::unique_ptr<CSettingsSection> MakeSection(DWORD id) {
    switch (id) {
        case SECTION_SCAN: return MakeScanSection();
        case SECTION_PROTECTION: return MakeProtectionSection();
        case SECTION_UPDATE_SOURCE: return MakeUpdateSourceSection();
        case SECTION_SCHEDULE: return MakeScheduleSection();
        case SECTION_PATHS: return MakePathsSection();
        case SECTION_STATUS: return MakeStatusSection();
        case SECTION_ANTITHEFT: return MakeAntiTheftSection();
        default: return MakeFirewallSection();
    }
}

// N is deduced from the array itself, so the scan covers the whole field and cannot run past it. A
// field filled to its last unit without a zero traps.
template <std::size_t N>
void RequireTerminated(const WCHAR (&field)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (field[i] == 0) return;
    __builtin_trap();
}

}  // namespace

// Runs once before the first input. mkdtemp replaces the X characters in pattern in place, and the
// device root is set to that folder, so the device path \settings.dat and g_settingsHost name the
// same file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zepfuzz-XXXXXX").string();
    std::string root = ::mkdtemp(pattern.data());
    zep::SetDeviceRoot(root);
    g_settingsHost = root + "/settings.dat";
    std::atexit(RemoveDevice);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    {
        // The inner scope closes the stream, so the bytes are flushed to the file before Load
        // opens it. Truncation keeps a longer earlier input from leaving its tail behind.
        std::ofstream out(g_settingsHost, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CSettingsStore store;
    // Defaults go in first because the checks below also run when Load reports a failure, and they
    // read the sections either way.
    store.ResetAll(u"\\");
    int rc = store.Load(u"\\settings.dat");
    // Refusing the file is a valid outcome, but only with one of these codes; any other result
    // traps.
    if (rc != 0 && rc != RECORD_RC_OPEN_FAILED && rc != SETTINGS_RC_FOREIGN_FILE && rc != ZEP_RC_SHORT_WRITE)
        __builtin_trap();

    UpdateSourceSettings source;
    store.Get(SECTION_UPDATE_SOURCE, &source);
    RequireTerminated(source.source);
    PathSettings paths;
    store.Get(SECTION_PATHS, &paths);
    for (const SettingsPath& p : paths.paths) RequireTerminated(p.path);
    AntiTheftSettings theft;
    store.Get(SECTION_ANTITHEFT, &theft);
    RequireTerminated(theft.simId);
    for (const AlarmNumber& a : theft.alarmNumbers) RequireTerminated(a.number);

    // Whatever was loaded reads back from its own serialized form unchanged.
    static BYTE first[SETTINGS_RECORD_BUFFER_BYTES], second[SETTINGS_RECORD_BUFFER_BYTES];
    for (DWORD id : {0u, 1u, 3u, 4u, 5u, 7u, 9u, 10u}) {
        int length = store.SerializeSection(static_cast<SettingsSectionId>(id), first, sizeof(first));
        if (length < 0) continue;  // a schedule too long for the record buffer
        auto section = MakeSection(id);
        // The fresh section starts from its own defaults, not from the store's values, so a field
        // that Deserialize fails to restore can show up as a difference in the second form.
        section->Reset(nullptr);
        if (section->Deserialize(first, static_cast<DWORD>(length)) != SECTION_RC_OK) __builtin_trap();
        // room carries the buffer's capacity in and the number of bytes written out, so it must be
        // set anew for each id. The lengths are compared before memcmp, which then covers exactly
        // the bytes both forms hold.
        DWORD room = sizeof(second);
        if (section->Serialize(second, &room) != SECTION_RC_OK || room != static_cast<DWORD>(length) ||
            std::memcmp(first, second, room) != 0)
            __builtin_trap();
    }
    return 0;
}
