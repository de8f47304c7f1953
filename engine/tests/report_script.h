// A scripted ReportCallback for the engine tests: records every report and answers from a
// script of answers per event (each answer used once, in order; then the default answer).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "zep/engine/scan_object.h"
#include "zep/text.h"

struct ReportedEvent {
    int ev;
    int par;
    std::u16string name;
    std::u16string extra;
    int id;
    int monitorID;
    int depth;          // of the watched record at the time of the report (0 when none is watched)
    int containerType;
};

class CReportScript {
public:
    static int Callback(int ev, int par, const WCHAR* name, const void* extra, int id,
                        int monitorID, std::intptr_t context) {
        auto* self = reinterpret_cast<CReportScript*>(context);
        self->events.push_back(ReportedEvent{
            ev, par, name != nullptr ? std::u16string(name) : std::u16string(),
            extra != nullptr ? std::u16string(static_cast<const WCHAR*>(extra)) : std::u16string(),
            id, monitorID, self->watched != nullptr ? self->watched->depth : 0,
            self->watched != nullptr ? self->watched->containerType : 0});
        auto& queue = self->answers_[ev];
        if (queue.empty()) return self->defaultAnswer;
        const int answer = queue.front();
        queue.pop_front();
        return answer;
    }
    std::intptr_t Context() { return reinterpret_cast<std::intptr_t>(this); }

    void Answer(int ev, int answer) { answers_[ev].push_back(answer); }
    void Reset() {
        events.clear();
        answers_.clear();
    }

    std::vector<int> Events() const {
        std::vector<int> evs;
        for (const auto& e : events) evs.push_back(e.ev);
        return evs;
    }
    int Count(int ev) const {
        int n = 0;
        for (const auto& e : events) n += e.ev == ev ? 1 : 0;
        return n;
    }
    const ReportedEvent* Last(int ev) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->ev == ev) return &*it;
        return nullptr;
    }

    std::vector<ReportedEvent> events;
    int defaultAnswer = 0;
    const CScanObject* watched = nullptr;

private:
    std::map<int, std::deque<int>> answers_;
};

inline std::string Narrow(const std::u16string& text) { return zep::WideToUtf8(text); }
