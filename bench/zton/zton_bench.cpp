// Open and close of a 4 KiB file that matches no pattern, by a device program (this process),
// on one device in four stages, side by side: no file-system server, the server without the
// monitor, the monitor injected but disabled, and enabled.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

#include "zep/fileapi.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zton/zton.h"

namespace {

// Compares the time to open and close one file as more of the file-system machinery is switched
// on. A single device object, made on first use, is moved forward through its stages and is never
// taken back; each benchmark names the stage it needs, and the device performs the missing steps
// before the timed loop starts. The benchmarks therefore depend on running in stage order. The
// server process, the loaded library and the enabled monitor stay in place from one benchmark to
// the next.
class CBenchDevice {
public:
    // The order matters: Reach compares stages with < and moves on by adding 1.
    enum Stage { NoServer, Server, HookDisabled, HookEnabled };

    CBenchDevice() {
        ::setenv("ZEP_DEVICE", device_.Root().c_str(), 1);
        std::ofstream(device_.Host("clean.bin"), std::ios::binary) << std::string(4096, 'c');
    }
    // Runs before the members are destroyed, so the client is stopped while the server process and
    // the device still exist.
    ~CBenchDevice() {
        if (stop_ != nullptr) stop_();
    }

    // Performs one step per pass: from NoServer to HookEnabled it starts the server, then loads
    // the library and starts its client, then enables the monitor. A failed step leaves stage_
    // where it was. A stage already passed gives false, since nothing here goes backwards.
    bool Reach(Stage stage) {
        while (stage_ < stage) {
            if (stage_ == NoServer) {
                server_ = std::make_unique<zep::testing::ChildProcess>(zep::testing::BinaryDir() + "/zepfilesys",
                                                                       std::vector<std::string>{});
                // The server's ready line is awaited, so the stage does not count as reached while
                // the server is still starting.
                if (server_->ReadLine() != "ready") return false;
            } else if (stage_ == Server) {
                HMODULE library = LoadLibraryW(u"zton.dll");
                if (library == nullptr) return false;
                // These exports are C++ functions, so they are looked up by their mangled names,
                // and each cast must match the real signature.
                auto start = reinterpret_cast<bool (*)()>(GetProcAddress(library, "_ZN4zton12start_clientEv"));
                stop_ = reinterpret_cast<bool (*)()>(GetProcAddress(library, "_ZN4zton11stop_clientEv"));
                send_ = reinterpret_cast<bool (*)(const zton::Command&)>(
                    GetProcAddress(library, "_ZN4zton12send_commandERKNS_7CommandE"));
                if (start == nullptr || stop_ == nullptr || send_ == nullptr || !start()) return false;
            } else if (stage_ == HookDisabled) {
                // Value-initialised, so the settings not assigned below go out as zero.
                zton::Command command{};
                command.type = zton::MONITOR_CMD_SETTINGS;
                command.payload.settings.enabled = 1;
                if (!send_(command)) return false;
                Sleep(200);  // the command thread applies it
            }
            stage_ = static_cast<Stage>(stage_ + 1);
        }
        return stage_ == stage;
    }

private:
    // Declared first and so destroyed last, after the server process that works on it.
    zep::testing::TempDevice device_;
    Stage stage_ = NoServer;
    std::unique_ptr<zep::testing::ChildProcess> server_;
    bool (*stop_)() = nullptr;
    bool (*send_)(const zton::Command&) = nullptr;
};

CBenchDevice& Device() {
    static CBenchDevice device;
    return device;
}

// Reach is called before the loop, so its steps are not timed; when the library calls a benchmark
// again at the same stage, it does nothing.
void OpenClose(benchmark::State& state, CBenchDevice::Stage stage, DWORD access) {
    if (!Device().Reach(stage)) {
        state.SkipWithError("the device's stage could not be reached");
        return;
    }
    for (auto _ : state) {
        HANDLE file = CreateFileW(u"\\clean.bin", access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            state.SkipWithError("open failed");
            return;
        }
        CloseHandle(file);
    }
}

void BM_OpenCloseNoServer(benchmark::State& s) { OpenClose(s, CBenchDevice::NoServer, GENERIC_READ); }
void BM_OpenCloseServerNoHook(benchmark::State& s) { OpenClose(s, CBenchDevice::Server, GENERIC_READ); }
void BM_OpenCloseHookDisabled(benchmark::State& s) { OpenClose(s, CBenchDevice::HookDisabled, GENERIC_READ); }
void BM_OpenCloseHookEnabled(benchmark::State& s) { OpenClose(s, CBenchDevice::HookEnabled, GENERIC_READ); }
// OPEN_EXISTING does not truncate and nothing is written, so the file keeps its 4096 bytes; only
// the requested access differs from the benchmark before.
void BM_OpenWriteCloseHookEnabled(benchmark::State& s) {
    OpenClose(s, CBenchDevice::HookEnabled, GENERIC_READ | GENERIC_WRITE);
}
// Registered in stage order: each stage stays for the rest of the run.
BENCHMARK(BM_OpenCloseNoServer);
BENCHMARK(BM_OpenCloseServerNoHook);
BENCHMARK(BM_OpenCloseHookDisabled);
BENCHMARK(BM_OpenCloseHookEnabled);
BENCHMARK(BM_OpenWriteCloseHookEnabled);

}  // namespace

BENCHMARK_MAIN();
