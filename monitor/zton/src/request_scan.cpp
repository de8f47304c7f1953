/*
 * Turns a path into a scan record filled from the current settings, queues it on ScanInput_SM and
 * waits on Result_SM for the message keyed by the record's id. A shared use of the channels is
 * held from the open check until return, so they cannot be closed in between. Every early exit
 * goes through one helper, which gives callers the same interrupted answer.
 */
#include "request_scan.h"

#include <atomic>
#include <mutex>
#include <string_view>

#include "channel/channel.h"
#include "monitor_state.h"
#include "zep/engine/scan_object.h"
#include "zep/engine/zep_codes.h"

namespace zton {
namespace {

constexpr DWORD kSliceMs = 5000;
constexpr int kNotDone = 2;

std::atomic<DWORD> g_requests{0};

int Interrupted(int* result) {
    if (result != nullptr) *result = ZEP_S_R_INTERRUPTED;
    return kNotDone;
}

}  // namespace

int RequestScan(LPCWSTR path, int* result) {
    auto& settings = Settings();
    if (settings.enabled.load() == 0) return Interrupted(result);
    std::u16string_view name(path);
    // A cut path would name another file: such a file is not scanned.
    if (name.size() >= SCAN_NAME_CHARS) return Interrupted(result);

    CScanObject request = MakeScanRequest();
    name.copy(request.name, name.size());
    // fetch_add returns the old count, so the first id is 1 and concurrent hooks get different
    // keys.
    request.id = static_cast<std::int32_t>(g_requests.fetch_add(1) + 1);
    request.object_type = 0;
    request.monitorID = kMonitorId;
    request.flags = settings.flags.load();
    request.action = static_cast<std::int32_t>(settings.action.load());
    request.timeout = static_cast<std::int32_t>(settings.timeout.load());
    request.waitResult = 1;
    request.startTick = GetTickCount();

    std::shared_lock use(ScanChannels().Use());
    if (!ScanChannels().Open()) return Interrupted(result);
    if (AddShared(ScanInput_SM, &request, sizeof(request), kSliceMs) != 0) return Interrupted(result);
    if (result == nullptr) return 0;
    const DWORD key = static_cast<DWORD>(request.id);
    // The wait has no total limit: each 5000 ms slice that ends without a result rechecks enabled,
    // so disabling the monitor frees the caller within about one slice.
    while (settings.enabled.load() != 0) {
        ZEPMessage message{};
        if (ReceiveZEPMessage(Result_SM, key, &message, kSliceMs) == 0) {
            *result = static_cast<int>(message.result);
            return static_cast<int>(message.error);
        }
    }
    // Its result, when it comes, must not block the channel.
    AbandonKeyed(Result_SM, key);
    return Interrupted(result);
}

}  // namespace zton
