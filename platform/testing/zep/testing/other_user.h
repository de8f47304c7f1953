// Runs a piece of test code in a forked child as the user nobody (the caller must be root), to
// show what a process of another user can reach on the device.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace zep::testing {

// The child's exit code: body's result, 10 when it could not become nobody, -1 when it did not
// exit normally.
inline int RunAsOtherUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zep::testing
