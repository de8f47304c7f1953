// Test helper: acts on the device's named objects from a process of its own, so that the layer's
// tests can check what another process sees, and what remains when it dies.
//
//   zepsynchelper DEVICE hold-event NAME        create a manual-reset event, set it, hold it
//   zepsynchelper DEVICE hold-mutex NAME        create a mutex, own it, hold it
//   zepsynchelper DEVICE set-event NAME         open an event and set it (exit 2: no such event)
//   zepsynchelper DEVICE wait-event NAME MS     open an event and wait for it (exit 1: time-out)
//   zepsynchelper DEVICE write-mapping NAME TEXT  open a mapping and write TEXT at its start
//   zepsynchelper DEVICE race NAME GUARD ROUNDS  create, own, check, release and close a mutex
//                                                ROUNDS times; exit 3 when two owned it at once
//
// "hold" commands print "ready" on stdout once done and then wait until they are killed.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zep/windows.h"

namespace {

std::u16string Wide(const char* text) {
    std::u16string out;
    for (const char* p = text; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

[[noreturn]] void HoldForever() {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
}

int Race(const std::u16string& name, const std::u16string& guardName, int rounds) {
    HANDLE guardMapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, guardName.c_str());
    if (!guardMapping) return 4;
    auto* owners = static_cast<std::atomic<LONG>*>(MapViewOfFile(guardMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!owners) return 4;
    int status = 0;
    for (int i = 0; i < rounds && status == 0; ++i) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        if (!mutex) return 5;
        DWORD wait = WaitForSingleObject(mutex, INFINITE);
        if (wait != WAIT_OBJECT_0) status = 6;
        if (owners->fetch_add(1) != 0) status = 3;  // a second owner: the name split in two
        Sleep(0);
        owners->fetch_sub(1);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    UnmapViewOfFile(owners);
    CloseHandle(guardMapping);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: zepsynchelper DEVICE COMMAND NAME [ARGS]\n");
        return 64;
    }
    zep::SetDeviceRoot(argv[1]);
    std::string command = argv[2];
    std::u16string name = Wide(argv[3]);

    if (command == "hold-event") {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        if (!event) return 5;
        SetEvent(event);
        HoldForever();
    }
    if (command == "hold-mutex") {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        if (!mutex || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) return 5;
        HoldForever();
    }
    if (command == "set-event") {
        HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
        if (!event) return 2;
        SetEvent(event);
        CloseHandle(event);
        return 0;
    }
    if (command == "wait-event" && argc >= 5) {
        HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
        if (!event) return 2;
        std::printf("ready\n");
        std::fflush(stdout);
        DWORD result = WaitForSingleObject(event, static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10)));
        CloseHandle(event);
        return result == WAIT_OBJECT_0 ? 0 : 1;
    }
    if (command == "write-mapping" && argc >= 5) {
        HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
        if (!mapping) return 2;
        void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
        if (!view) return 5;
        std::memcpy(view, argv[4], std::strlen(argv[4]) + 1);
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return 0;
    }
    if (command == "race" && argc >= 6) return Race(name, Wide(argv[4]), std::atoi(argv[5]));
    std::fprintf(stderr, "zepsynchelper: unknown command %s\n", command.c_str());
    return 64;
}
