// The GUI's scan progress as the service tests play it.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "task.h"
#include "zep/engine/zep_codes.h"

namespace zep::service::testing {

struct SinkEvent {
    int code;
    std::u16string name;
    std::u16string detection;
};

// The GUI's scan progress: records every event, answers by code, and may hold the calling
// thread at the first event of a code (once the files phase began, when asked so).
class RecordingSink : public IScanSink {
public:
    int OnScanEvent(int source, int code, const WCHAR* name, LPARAM value) override {
        std::unique_lock hold(lock_);
        EXPECT_EQ(source, 1);
        std::u16string detection = code == EVENT_DETECT && value ? reinterpret_cast<const WCHAR*>(value) : u"";
        events_.push_back({code, name ? name : u"", detection});
        if (code == EVENT_SCAN_FILES_PHASE) filesPhase_ = true;
        if (code == holdAt && !held_ && (!holdInFilesPhase || filesPhase_)) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(hold, [&] { return released_; });
        }
        auto answer = answers.find(code);
        return answer == answers.end() ? 0 : answer->second;
    }
    bool Held() {
        std::lock_guard hold(lock_);
        return held_;
    }
    void Release() {
        std::lock_guard hold(lock_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<SinkEvent> Events() {
        std::lock_guard hold(lock_);
        return events_;
    }
    std::vector<int> Codes() {
        std::vector<int> codes;
        for (const SinkEvent& e : Events()) codes.push_back(e.code);
        return codes;
    }
    DWORD Count(int code) {
        DWORD n = 0;
        for (const SinkEvent& e : Events()) n += e.code == code;
        return n;
    }

    std::map<int, int> answers;
    int holdAt = 0;
    bool holdInFilesPhase = false;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<SinkEvent> events_;
    bool filesPhase_ = false;
    bool held_ = false;
    bool released_ = false;
};

}  // namespace zep::service::testing
