// Internal: the process a server thread serves a call for (GetCallerProcess).
#pragma once

#include <sys/types.h>

namespace zep::server {

// While it lives, GetCallerProcess on this thread answers the client's id.
class CCallerScope {
public:
    explicit CCallerScope(pid_t caller);
    ~CCallerScope();
    CCallerScope(const CCallerScope&) = delete;
    CCallerScope& operator=(const CCallerScope&) = delete;

private:
    pid_t previous_;
};

// Marks this process as the server of an API set and fills the set's own method table.
void ServeApiSet(unsigned apiSet);

}  // namespace zep::server
