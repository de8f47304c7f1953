// Registry values read and written on a key held open and through its path each time (open,
// read or write, close); reads answered by the process's cache next to reads after a change of
// the store, which go to the store; and CoCreateInstance of a loaded in-process server next to a
// direct call of the server's own class factory.
#include <benchmark/benchmark.h>

#include <string>

#include "zep/module.h"
#include "zep/objbase.h"
#include "zep/testing/temp_device.h"
#include "zep/winreg.h"

namespace {

constexpr const char16_t* kKeyPath = u"Software\\Tervandel Lab\\Tervandel AV\\5.5\\Antispam";
// The test server of the COM tests (built with the tests).
constexpr CLSID kTestObject = {0x6A1F0C3E, 0x5B7D, 0x4E21, {0x9C, 0x44, 0x0D, 0x3A, 0x5E, 0x7F, 0x8B, 0x10}};

zep::testing::TempDevice& Device() {
    static zep::testing::TempDevice device;
    return device;
}

HKEY OpenBenchKey() {
    Device();
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    DWORD flags = 1;
    RegSetValueExW(key, u"Flags", 0, REG_DWORD, reinterpret_cast<BYTE*>(&flags), sizeof(flags));
    return key;
}

void BM_ReadCached(benchmark::State& state) {
    zep::UniqueKey key(OpenBenchKey());
    for (auto _ : state) {
        DWORD flags = 0, size = sizeof(flags);
        if (RegQueryValueExW(key.get(), u"Flags", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size) !=
            ERROR_SUCCESS)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(flags);
    }
}
BENCHMARK(BM_ReadCached);

void BM_ReadCold(benchmark::State& state) {
    zep::UniqueKey held(OpenBenchKey());
    for (auto _ : state) {
        HKEY key = nullptr;
        DWORD flags = 0, size = sizeof(flags);
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS ||
            RegQueryValueExW(key, u"Flags", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size) != ERROR_SUCCESS)
            state.SkipWithError("read failed");
        RegCloseKey(key);
        benchmark::DoNotOptimize(flags);
    }
}
BENCHMARK(BM_ReadCold);

// Every read after a change of the store (here by this process, as by any other): the
// cache gives nothing and the read goes to the store.
void BM_ReadAfterChange(benchmark::State& state) {
    zep::UniqueKey key(OpenBenchKey());
    zep::UniqueKey other;
    RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Other", 0, nullptr, 0, 0, nullptr, other.put(), nullptr);
    DWORD change = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++change;
        RegSetValueExW(other.get(), u"Change", 0, REG_DWORD, reinterpret_cast<BYTE*>(&change), sizeof(change));
        state.ResumeTiming();
        DWORD flags = 0, size = sizeof(flags);
        if (RegQueryValueExW(key.get(), u"Flags", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size) !=
            ERROR_SUCCESS)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(flags);
    }
}
BENCHMARK(BM_ReadAfterChange);

void BM_WriteCached(benchmark::State& state) {
    zep::UniqueKey key(OpenBenchKey());
    DWORD flags = 0;
    for (auto _ : state) {
        ++flags;
        if (RegSetValueExW(key.get(), u"Flags", 0, REG_DWORD, reinterpret_cast<BYTE*>(&flags), sizeof(flags)) !=
            ERROR_SUCCESS)
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteCached);

void BM_WriteCold(benchmark::State& state) {
    zep::UniqueKey held(OpenBenchKey());
    DWORD flags = 0;
    for (auto _ : state) {
        ++flags;
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS ||
            RegSetValueExW(key, u"Flags", 0, REG_DWORD, reinterpret_cast<BYTE*>(&flags), sizeof(flags)) != ERROR_SUCCESS)
            state.SkipWithError("write failed");
        RegCloseKey(key);
    }
}
BENCHMARK(BM_WriteCold);

// The server loaded and registered in this process, or NULL when it was not built.
HMODULE LoadedServer() {
    static HMODULE module = [] {
        Device();
        HMODULE loaded = LoadLibraryW(u"zepcomserver.dll");
        auto registerServer = loaded ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(loaded, "DllRegisterServer")) : nullptr;
        if (!registerServer || FAILED(registerServer())) return static_cast<HMODULE>(nullptr);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        return loaded;
    }();
    return module;
}

void BM_CoCreateInstance(benchmark::State& state) {
    if (!LoadedServer()) {
        state.SkipWithError("zepcomserver.so not built");
        return;
    }
    for (auto _ : state) {
        IUnknown* object = nullptr;
        if (FAILED(CoCreateInstance(kTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                    reinterpret_cast<void**>(&object))))
            state.SkipWithError("CoCreateInstance failed");
        else
            object->Release();
    }
}
BENCHMARK(BM_CoCreateInstance);

// The same object through the server's exports without the registration's lookup.
void BM_ServerFactoryDirect(benchmark::State& state) {
    HMODULE module = LoadedServer();
    auto get = module ? reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject")) : nullptr;
    if (!get) {
        state.SkipWithError("zepcomserver.so not built");
        return;
    }
    for (auto _ : state) {
        IClassFactory* factory = nullptr;
        IUnknown* object = nullptr;
        if (FAILED(get(kTestObject, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
            FAILED(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)))) {
            state.SkipWithError("factory failed");
            break;
        }
        factory->Release();
        object->Release();
    }
}
BENCHMARK(BM_ServerFactoryDirect);

}  // namespace

BENCHMARK_MAIN();
