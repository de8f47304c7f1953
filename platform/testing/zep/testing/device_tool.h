// Runs the device tool (zepdevice) on a device folder from a test, with its output in a file: the
// programs it starts keep their own copy of its output, so a pipe would not end with the tool.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zep/testing/eventually.h"
#include "zep/testing/temp_device.h"

extern char** environ;

namespace zep::testing {

struct ToolResult {
    int status;
    std::string out;
};

inline ToolResult RunDeviceTool(const std::string& folder, const std::vector<std::string>& words) {
    std::string program = BinaryDir() + "/zepdevice";
    std::string outFile = folder + ".out";
    std::vector<std::string> args{program, "--device", folder};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return {-1, {}};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    std::string out = ReadHostFile(outFile);
    ::unlink(outFile.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out};
}

}  // namespace zep::testing
