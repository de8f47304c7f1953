// The requests this process put on ScanInput_SM itself. The channel does not say who wrote a
// record, and the process id in it is the writer's claim: a record counts as this process's own
// only when it is byte for byte one that this process put there and has not been taken yet.
#pragma once

#include <mutex>
#include <vector>

#include "zep/engine/scan_object.h"

namespace zepe {

class COwnRequests {
public:
    // False without memory: the request then cannot be submitted.
    bool Note(const CScanObject& request);
    // True, and forgotten, when the record is one noted and not yet taken.
    bool Take(const CScanObject& request);
    void Clear();

private:
    std::mutex lock_;
    std::vector<CScanObject> pending_;
};

COwnRequests& OwnRequests();

}  // namespace zepe
