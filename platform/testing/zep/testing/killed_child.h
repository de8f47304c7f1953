// Kills a helper program at a moment of its work: for tests that a save killed part way leaves
// a whole file. The helper takes the device folder as its one argument and writes a line to its
// standard output once it is busy.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zep::testing {

// Starts the helper, waits for its line, lets it run for `micros`, then kills it. A failure when
// it never announced itself or ended by itself before the kill.
inline ::testing::AssertionResult KillWhileBusy(const std::string& helper, const std::string& deviceRoot,
                                               useconds_t micros) {
    int ready[2];
    if (pipe(ready) != 0) return ::testing::AssertionFailure() << "no pipe";
    pid_t child = fork();
    if (child < 0) return ::testing::AssertionFailure() << "no fork";
    if (child == 0) {
        dup2(ready[1], STDOUT_FILENO);
        close(ready[0]);
        close(ready[1]);
        execl(helper.c_str(), helper.c_str(), deviceRoot.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    close(ready[1]);
    char line[16] = {};
    const bool announced = read(ready[0], line, sizeof(line)) > 0;
    close(ready[0]);
    if (announced) usleep(micros);
    ::kill(child, SIGKILL);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "the helper was lost";
    if (!announced) return ::testing::AssertionFailure() << "the helper did not start its work";
    if (!WIFSIGNALED(status)) return ::testing::AssertionFailure() << "the helper ended by itself: " << status;
    return ::testing::AssertionSuccess();
}

}  // namespace zep::testing
