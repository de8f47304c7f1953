// A second device process for tests: zep_file_holder from the build, with pipes to its
// standard input and output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zep/testing/temp_device.h"

extern char** environ;

namespace zep::testing {

// The constructor starts the helper, Line reads what it reports, and Release or Kill ends and
// reaps it. Not copyable, as it owns a process and two pipe ends.
class CHolderProcess {
public:
    // env: the whole environment of the helper (the caller's when empty); cwd: its folder.
    explicit CHolderProcess(std::vector<std::string> args, std::vector<std::string> env = {},
                            const std::string& cwd = std::string()) {
        std::string program = BinaryDir() + "/zep_file_holder";
        args.insert(args.begin(), program);
        // These pointers lead into the strings of args, so the program name must be inserted
        // before they are taken.
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int in[2], out[2];
        // Close-on-exec keeps the test's pipe ends out of the helper; holding the write end of its
        // own input, it would never see that input end. The dup2 copies on 0 and 1 stay open.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(),
                              env.empty() ? environ : envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    // Blocks until the helper has ended, unless it was reaped before.
    ~CHolderProcess() {
        Release();
        if (stdout_ >= 0) ::close(stdout_);
    }
    CHolderProcess(const CHolderProcess&) = delete;
    CHolderProcess& operator=(const CHolderProcess&) = delete;

    // Reads byte by byte so that nothing after the newline is lost to the next call; at end of
    // output it returns what it has, perhaps nothing.
    std::string Line() {
        std::string line;
        char c;
        while (::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Lets the helper close its file and end; its exit status.
    int Release() {
        if (stdin_ >= 0) ::close(stdin_);
        // Makes a second Release, such as the destructor's, close nothing twice.
        stdin_ = -1;
        return Wait();
    }
    void Kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        Wait();
    }

private:
    int Wait() {
        int status = -1;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        // Once reaped, the number may go to another process, so it must not be signalled or waited
        // for again; later calls return -1.
        pid_ = -1;
        return status;
    }
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

}  // namespace zep::testing
