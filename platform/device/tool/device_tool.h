// The device tool (`./zep device [--device DIR] COMMAND ...`): one program whose commands live in
// files of their own, one file per area, listed once in the tool's command table.
#pragma once

#include <string>
#include <vector>

namespace zep::devicetool {

// What a command is given: the device folder it works on (already made current for the layer)
// and the words that followed the command's name.
struct Invocation {
    std::string deviceFolder;
    std::vector<std::string> args;
};

using CommandFunction = int (*)(const Invocation&);

struct Command {
    const char* name;
    const char* usage;    // the words after the command's name, e.g. "KEY [NAME]"
    const char* summary;  // one line for `./zep device help`
    CommandFunction run;
};

// Prints "zep device: MESSAGE" to stderr and returns the tool's failure status (2).
int Fail(const std::string& message);

// Prints one line to stdout (what a command did) and returns 0.
int Done(const std::string& line);

// True when the device folder holds a device made by `create`.
bool DeviceExists(const std::string& deviceFolder);

}  // namespace zep::devicetool
