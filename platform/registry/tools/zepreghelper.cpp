// Test helper: changes the device's registry from a process of its own, so that the registry's
// tests can check what another process sees, and what is left when a writer is killed.
//
//   zepreghelper DEVICE write-loop           rewrite the stress keys without end (see below),
//                                            printing each round's number once it is stored
//   zepreghelper DEVICE delete-subkeys KEY   delete every subkey of HKCU\KEY one by one, then
//                                            the key; prints "done"
//   zepreghelper DEVICE drop-volatile        drop the volatile keys as the device's boot does
//
// The stress keys live under HKCU\Software\Stress: "Counter" (REG_DWORD, the last round stored)
// and subkeys K0..K3 whose "Gen" value (tests/stress_value.h) carries the round that wrote it; round n
// also deletes and rebuilds the subkey "Tmp" with four values.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/stress_value.h"
#include "zep/device.h"
#include "zep/text.h"
#include "zep/winreg.h"

namespace {

using zep::testing::kStressValueSize;
using zep::testing::StressValue;

void Say(const std::string& line) {
    std::string text = line + "\n";
    // Unbuffered, so that what the test reads after a kill is exactly what was stored.
    if (::write(1, text.data(), text.size()) < 0) _exit(5);
}

DWORD StoredCounter(HKEY stress) {
    DWORD counter = 0;
    DWORD size = sizeof(counter);
    if (RegQueryValueExW(stress, u"Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &size) !=
        ERROR_SUCCESS)
        return 0;
    return counter;
}

int WriteLoop() {
    zep::UniqueKey stress;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Stress", 0, nullptr, 0, 0, nullptr, stress.put(),
                        nullptr) != ERROR_SUCCESS)
        return 3;
    for (DWORD round = StoredCounter(stress.get()) + 1;; ++round) {
        std::u16string name = u"K" + std::u16string(1, static_cast<char16_t>(u'0' + round % 4));
        zep::UniqueKey key;
        if (RegCreateKeyExW(stress.get(), name.c_str(), 0, nullptr, 0, 0, nullptr, key.put(), nullptr) !=
            ERROR_SUCCESS)
            return 3;
        std::vector<BYTE> value = StressValue(round);
        if (RegSetValueExW(key.get(), u"Gen", 0, REG_BINARY, value.data(), kStressValueSize) != ERROR_SUCCESS)
            return 3;
        RegDeleteKeyW(stress.get(), u"Tmp");
        zep::UniqueKey tmp;
        if (RegCreateKeyExW(stress.get(), u"Tmp", 0, nullptr, 0, 0, nullptr, tmp.put(), nullptr) != ERROR_SUCCESS)
            return 3;
        for (LPCWSTR v : {u"a", u"b", u"c", u"d"})
            RegSetValueExW(tmp.get(), v, 0, REG_BINARY, value.data(), 64);
        if (RegSetValueExW(stress.get(), u"Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&round),
                           sizeof(round)) != ERROR_SUCCESS)
            return 3;
        Say(std::to_string(round));
    }
}

int DeleteSubkeys(const std::u16string& path) {
    zep::UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, 0, key.put()) != ERROR_SUCCESS) return 3;
    for (;;) {
        WCHAR name[256];
        DWORD size = 256;
        LONG rc = RegEnumKeyExW(key.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || RegDeleteKeyW(key.get(), name) != ERROR_SUCCESS) return 3;
    }
    if (RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str()) != ERROR_SUCCESS) return 3;
    Say("done");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    zep::SetDeviceRoot(argv[1]);
    std::string command = argv[2];
    if (command == "write-loop") return WriteLoop();
    if (command == "delete-subkeys" && argc == 4) return DeleteSubkeys(zep::Utf8ToWide(argv[3]));
    if (command == "drop-volatile") {
        if (zep::DropVolatileRegistryKeys() != ERROR_SUCCESS) return 3;
        Say("dropped");
        return 0;
    }
    return 2;
}
