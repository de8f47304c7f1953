// A full-screen repaint of a window showing a list of 50 text lines, and the headless
// presenter's frame (the screen composed from the windows' surfaces), at each screen profile,
// next to a plain memory copy of one frame of that profile, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zep/display.h"
#include "zep/paint.h"
#include "zep/testing/bench_timing.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

using zep::testing::Measured;
using zep::testing::Timed;

// Timings by profile name, filled by the benchmarks and read by main once all of them have run.
std::map<std::string, Measured> g_repaint, g_frame, g_copy;

LRESULT ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
    PAINTSTRUCT ps;
    // BeginPaint also validates the update region; without it the window would stay dirty and keep
    // getting WM_PAINT. It has to be paired with EndPaint.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    // A system colour passed as a brush is its index plus one, so that index 0 is not taken for a
    // null brush.
    FillRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    for (int i = 0; i < 50; ++i) {
        // The letter wraps after Z: row 25 shows Z and row 26 shows A again.
        std::u16string line = u"Item " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u" quarantined file";
        // Rows are stacked by font height; at a height of 16, row 3 spans 48 to 64. Rows below the
        // client area are still drawn and are left to clipping.
        RECT row{2, i * tm.tmHeight, client.right - 2, (i + 1) * tm.tmHeight};
        DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &row, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    EndPaint(hwnd, &ps);
    return 0;
}

class CScreen {
public:
    explicit CScreen(const char* profile) {
        // The profile has to be in place before the window is created, because the window takes
        // its size from the screen metrics.
        zep::WriteDisplayProfile(device_.Root(), profile);
        WNDCLASSW wc{};
        wc.lpfnWndProc = ListProc;
        wc.lpszClassName = u"BenchList";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, u"BenchList", u"list", WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
        // Paints at once, so the first paint is over before any timing starts.
        UpdateWindow(hwnd_);
    }
    ~CScreen() {
        // The window goes first: a class cannot be unregistered while a window of it exists.
        DestroyWindow(hwnd_);
        UnregisterClassW(u"BenchList", nullptr);
    }
    HWND Window() const { return hwnd_; }

private:
    zep::testing::TempDevice device_;
    HWND hwnd_ = nullptr;
};

// The benchmark argument is an index into DisplayProfiles, as Profiles registers it.
const char* ProfileOf(const benchmark::State& state) {
    return zep::DisplayProfiles()[static_cast<std::size_t>(state.range(0))].name;
}

void BM_Repaint(benchmark::State& state) {
    CScreen screen(ProfileOf(state));
    Timed(state, g_repaint[ProfileOf(state)], [&] {
        // Invalidating only marks the window; UpdateWindow then sends WM_PAINT synchronously, so
        // the whole repaint falls inside the timed call. No erase is asked for, as ListProc fills
        // the background itself.
        InvalidateRect(screen.Window(), nullptr, FALSE);
        UpdateWindow(screen.Window());
    });
}

void BM_PresenterFrame(benchmark::State& state) {
    // Not named again, but it has to stay alive so that there is a window to compose.
    CScreen screen(ProfileOf(state));
    // Kept outside the timed call, so the same object receives every frame.
    zep::ImagePixels frame;
    Timed(state, g_frame[ProfileOf(state)], [&] {
        zep::CaptureScreen(&frame);
        benchmark::DoNotOptimize(frame.argb.data());
    });
}

void BM_FrameCopy(benchmark::State& state) {
    const zep::DisplayProfile& p = zep::DisplayProfiles()[static_cast<std::size_t>(state.range(0))];
    // One 32-bit pixel per screen position; the width is widened before the multiplication. Both
    // buffers are filled here, so their pages are already touched when timing starts.
    std::vector<std::uint32_t> from(static_cast<std::size_t>(p.width) * p.height, 0xFFFFFFFFu), to(from.size());
    Timed(state, g_copy[p.name], [&] {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
    });
}

void Profiles(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < zep::DisplayProfiles().size(); ++i) b->Arg(static_cast<std::int64_t>(i));
}

BENCHMARK(BM_Repaint)->Apply(Profiles);
BENCHMARK(BM_PresenterFrame)->Apply(Profiles);
BENCHMARK(BM_FrameCopy)->Apply(Profiles);

}  // namespace

// A main of its own is needed because the ratios can only be printed after all benchmarks have
// run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-20s %18s %18s\n", "profile", "repaint / copy", "frame / copy");
    for (const auto& p : zep::DisplayProfiles()) {
        double copy = g_copy[p.name].nsPerIteration;
        // Without a copy time, for instance when a filter left that benchmark out, there is
        // nothing to divide by.
        if (copy <= 0) continue;
        // A repaint of 3 ms against a copy of 1 ms prints as 3.0.
        std::printf("%-20s %18.1f %18.1f\n", p.name, g_repaint[p.name].nsPerIteration / copy,
                    g_frame[p.name].nsPerIteration / copy);
    }
    return 0;
}
