// Runs one piece of test code in several forked children that start at the same moment, to make
// processes of one device race each other; the parent counts the children that succeeded.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace zep::testing {

// Forks `count` children; each waits until all are forked, runs body(index) and exits 0 when it
// returned true. Returns how many children exited 0.
inline int RunAtOnceInChildren(int count, const std::function<bool(int index)>& body) {
    int gate[2];
    if (::pipe(gate) != 0) return 0;
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) > 0) {
            }  // the gate opens when the parent closes its end
            ::_exit(body(i) ? 0 : 1);
        }
        if (pid > 0) children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    int succeeded = 0;
    for (pid_t pid : children) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++succeeded;
    }
    return succeeded;
}

}  // namespace zep::testing
