// Internal: the top-level windows of the device's processes and the messages between them.
//
// Every process that has top-level windows keeps, in the device's hidden folder "\.zep\windows"
// (0700, files 0600):
//   "<pid>.lock"     held with an exclusive flock for the process's life (the kernel drops it when
//                    the process dies, so a reader that can lock it knows the process is gone);
//   "<pid>.windows"  its top-level windows (WindowListHeader and WindowRecord), replaced whole by a
//                    rename on every change, so a reader never sees half a list;
//   "<pid>.sock"     a Unix datagram socket on which it receives WireMessage datagrams.
// The receiving process takes only datagrams whose kernel-given credentials carry its own user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zep/winuser.h"

namespace zep::ui {

inline constexpr std::uint32_t kWindowListMagic = 0x4E49575Au;  // "ZWIN"
inline constexpr std::uint32_t kWireMagic = 0x47534D5Au;        // "ZMSG"
inline constexpr std::size_t kRecordClassChars = 64;
inline constexpr std::size_t kRecordTitleChars = 128;

struct WindowListHeader {
    std::uint32_t magic;
    std::uint32_t count;
    std::uint32_t processId;
    std::uint32_t reserved;
};
static_assert(sizeof(WindowListHeader) == 16);

// What a display service needs to compose the device's screen: the windows of every process in
// one z-order (zOrder stamps of the host's monotonic clock, higher in front), with their styles
// (WS_VISIBLE) and rectangles. Class name and title are cut to fit and always terminated.
struct WindowRecord {
    std::uint64_t hwnd;
    std::uint32_t threadId;
    std::uint32_t style;
    std::uint32_t exStyle;
    std::uint32_t reserved;
    std::uint64_t zOrder;
    std::int32_t left, top, right, bottom;
    char16_t className[kRecordClassChars];
    char16_t title[kRecordTitleChars];
};
static_assert(sizeof(WindowRecord) == 432);
static_assert(offsetof(WindowRecord, zOrder) == 24 && offsetof(WindowRecord, left) == 32 &&
              offsetof(WindowRecord, className) == 48 && offsetof(WindowRecord, title) == 176);

enum class WireKind : std::uint32_t { Post = 1, Send = 2, Reply = 3, TrayTap = 4 };

struct WireMessage {
    std::uint32_t magic;
    std::uint32_t kind;
    std::uint64_t hwnd;
    std::uint32_t message;
    std::uint32_t reserved;
    std::uint64_t wParam;
    std::uint64_t lParam;
    std::uint64_t sendId;  // Send and Reply
    std::int64_t result;   // Reply
};
static_assert(sizeof(WireMessage) == 56);

struct CRemoteWindow {
    HWND hwnd = nullptr;
    DWORD processId = 0;
    DWORD threadId = 0;
    DWORD style = 0;
    std::uint64_t zOrder = 0;
    std::u16string className;
    std::u16string title;
};

// Top-level windows of the device's other live processes.
std::vector<CRemoteWindow> RemoteTopLevelWindows();
// The published top-level windows of every live process of the device, this one's too.
std::vector<WindowRecord> DeviceWindowRecords();
// One window of another live process.
std::optional<CRemoteWindow> FindRemoteWindow(HWND hwnd);

// The socket on which other processes reach this one (-1 while it has none): a thread that waits
// for its queue watches it too and takes what arrives itself (TakeDatagrams), which spares the
// hop through the receiver thread.
int DatagramFd();
void TakeDatagrams();
void CountSocketWaiter(int delta);

// Writes this process's top-level windows for the others (starts its receiver on first use).
void PublishRecords(const std::vector<WindowRecord>& records);

// PostMessageW to a window of another process; false (with the last error) when it is not there.
bool PostToOtherProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A datagram to the process that owns hwnd; false (with the last error) when it cannot be sent.
bool SendToProcess(std::uint32_t processId, const WireMessage& message);
// SendMessageW to a window of another process: waits for its answer, serving the messages sent
// to this thread meanwhile; 0 when the window's process ends first.
LRESULT SendToOtherProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace zep::ui
