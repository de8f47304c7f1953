// Internal: one process that this process holds handles to, and the watcher that notices its end.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "../../kernel/src/sync_waitable.h"
#include "zep/sync.h"

namespace zep::detail {

struct ProcessState {
    pid_t pid = 0;
    int pidfd = -1;
    bool child = false;                 // ours to reap, so its exit status is known
    std::u16string image;               // its device image path
    ChangeWord change {};
    std::atomic<std::uint32_t> exited {0};
    std::atomic<DWORD> exitCode {STILL_ACTIVE};
    std::atomic<std::int64_t> terminateCode {-1};  // set by TerminateProcess

    ~ProcessState();
};

// Watches a process until it ends: reaps a child (its exit status becomes the exit code), marks
// the state exited and wakes its waiters. The watcher holds the state until then, so a child
// whose handles were all closed is still reaped.
void WatchProcess(const std::shared_ptr<ProcessState>& state);

// The live state of a child started by this process, shared by every handle to it.
std::shared_ptr<ProcessState> FindChild(pid_t pid);
void RememberChild(const std::shared_ptr<ProcessState>& state);

// The waitable handle object of a process.
class CProcessObject : public CWaitable {
public:
    explicit CProcessObject(std::shared_ptr<ProcessState> state) : state_(std::move(state)) {}
    HandleKind Kind() const override { return HandleKind::Process; }
    bool TryTake(bool* abandoned) override {
        *abandoned = false;
        return state_->exited.load() != 0;
    }
    bool IsSignaled() override { return state_->exited.load() != 0; }
    void Untake() override {}
    ChangeWord* Change() override { return &state_->change; }
    ChangeWord* Generation() override { return ProcessGeneration(); }
    const std::shared_ptr<ProcessState>& State() const { return state_; }

private:
    std::shared_ptr<ProcessState> state_;
};

std::shared_ptr<ProcessState> LookupProcess(HANDLE handle);

// pidfd calls (their wrappers are newer than the C library).
int PidfdOpen(pid_t pid);
bool PidfdSignal(int pidfd, int signal);

// The start time of a host process in clock ticks since the host's boot (field 22 of its stat).
std::optional<std::uint64_t> ProcessStartTicks(pid_t pid);

}  // namespace zep::detail
