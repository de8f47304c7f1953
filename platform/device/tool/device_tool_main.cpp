// Entry of the device tool: picks the device folder, finds the command and runs it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "browser_commands.h"
#include "debug_commands.h"
#include "device_commands.h"
#include "device_tool.h"
#include "phone_commands.h"
#include "display_commands.h"
#include "effects_commands.h"
#include "screen_commands.h"
#include "sdl_presenter.h"
#include "registry_commands.h"
#include "network_commands.h"
#include "tray_commands.h"
#include "zep/device.h"
#include "zep/process.h"

namespace zep::devicetool {

// The status is returned so that a command can report and leave in one statement; main passes it
// on as the exit status.
int Fail(const std::string& message) {
    std::fprintf(stderr, "zep device: %s\n", message.c_str());
    return 2;
}

int Done(const std::string& line) {
    std::printf("%s\n", line.c_str());
    return 0;
}

// Looks only for the hidden folder, not for what is in it. With the error code, a path that is
// missing or cannot be read answers false instead of throwing.
bool DeviceExists(const std::string& deviceFolder) {
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(deviceFolder) / ".zep", ec);
}

namespace {

// Declared ahead because the table and Help need each other: the table holds Help's address, and
// Help walks the table.
int Help(const Invocation&);

// Every command of the tool, in the order `help` lists them. Each area adds its commands here.
const Command kCommands[] = {
    {"help", "", "list the commands", Help},
    {"create", "[--profile PROFILE]", "lay out a new device (special folders, registry, hidden folder, screen)", CreateDevice},
    {"install", "", "copy the built suite into \\Program Files\\ZEP", InstallDevice},
    {"boot", "[--network]", "start the device's services and its StartUp folder (--network: a network of its own, root)", BootDevice},
    {"shutdown", "", "end every process of the device", ShutdownDevice},
    {"ps", "", "list the device's processes", ListProcesses},
    {"time", "[+SECONDS | YYYY-MM-DDTHH:MM:SS]", "show or move the device clock", DeviceTime},
    {"run", "PROGRAM [ARGS...]", "start a device program as CreateProcessW does", RunProgram},
    {"reg", "get KEY [NAME] | set KEY NAME TYPE VALUE | delete KEY [NAME]", "read, write or delete a registry value or key", RegCommand},
    {"regsvr", "MODULE", "register an in-process server (its DllRegisterServer)", RegsvrCommand},
    {"network", "[up [PEER-NAMESPACE] | down]", "show, make or remove the device's own network (root)", NetworkCommand},
    {"log", "[--once]", "follow the debug output of the device's programs", FollowDebugLog},
    {"tray", "[tap ID]", "list the tray's icons, or tap one", Tray},
    {"sms", "FROM TEXT [--name CONTACT]", "deliver an SMS to the inbox and show what became of it", SmsCommand},
    {"inbox", "", "list the SMS in the inbox", InboxCommand},
    {"contacts", "add NAME NUMBER", "add a contact (its number's SMS carry its name)", ContactsCommand},
    {"outbox", "", "list the SMS the device sent", OutboxCommand},
    {"sms-fail", "on|off", "make the device's SMS sends fail, or succeed again", SmsFailCommand},
    {"sim", "[insert IDENTITY | remove | not-ready]", "show or change the device's SIM", SimCommand},
    {"pim", "[add FOLDER TEXT]", "list the Pocket Outlook items and connection entries, or add an item", PimCommand},
    {"net", "add proxy|vpn|wifi NAME", "add a connection entry", NetCommand},
    {"display", "[PROFILE]", "show the screen's profile, or give the device another", Display},
    {"screenshot", "FILE.png", "write the device's screen as it is now", Screenshot},
    {"key", "NAME", "press a key (soft1 soft2 up down left right action 0-9 star pound back home talk end)", Key},
    {"tap", "X Y", "tap the screen", Tap},
    {"screen", "[--scale N] [--frames N --save FILE.png]", "show the device's screen in a window (SDL2)", Screen},
    {"effects", "", "list the sounds played and vibrations made", Effects},
    {"browser", "", "list the pages the device's browser was asked to open", Browser},
};

int Help(const Invocation&) {
    std::printf("usage: ./zep device [--device DIR] COMMAND [ARGS...]\n"
                "The device is DIR, else $ZEP_DEVICE, else ./device.\n\n");
    for (const Command& c : kCommands) {
        // The space is added only when there are usage words, so "ps" stays bare. The head is
        // padded to 40 columns; a longer one is printed whole and pushes its summary to the right.
        std::string head = std::string(c.name) + (c.usage[0] ? " " : "") + c.usage;
        std::printf("  %-40s %s\n", head.c_str(), c.summary);
    }
    return 0;
}

}  // namespace
}  // namespace zep::devicetool

// Picks the folder, exports it, points the layer at it and only then runs the command, whose
// result becomes the exit status. The order matters: commands and the programs they start find the
// device through the environment and the layer's root, both of which must be set by then.
int main(int argc, char** argv) {
    using namespace zep::devicetool;
    // The tool drives a device from the host: it is none of the device's processes.
    zep::LeaveProcessTable();
    std::vector<std::string> words(argv + 1, argv + argc);
    std::string folder;
    // Recognised only as the first word; anywhere later "--device" belongs to the command's own
    // arguments.
    if (!words.empty() && words[0] == "--device") {
        if (words.size() < 2) return Fail("--device needs a folder");
        folder = words[1];
        // Both words are removed, so that words[0] is the command's name whichever way the folder
        // was chosen.
        words.erase(words.begin(), words.begin() + 2);
    } else if (const char* env = std::getenv("ZEP_DEVICE"); env && *env) {
        // A variable that is set but empty counts as not set and leads to the default below.
        folder = env;
    } else {
        folder = "device";
    }
    std::error_code ec;
    // Made absolute because started programs inherit it and may run in another working directory.
    // From /work, "./device/" becomes "/work/device/", and the loop below takes off the last
    // slash; the size test keeps a plain "/" whole.
    folder = std::filesystem::absolute(folder, ec).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Programs the tool starts inherit the device through the environment.
    ::setenv("ZEP_DEVICE", folder.c_str(), 1);
    // Has to come before the test below, which reads words[0] and would otherwise look into an
    // empty vector.
    if (words.empty()) words.push_back("help");
    // The layer lays out the hidden folder of any device it is pointed at: only `create` may make
    // a device, every other command finds none where none was made.
    if (DeviceExists(folder) || words[0] == "create") zep::SetDeviceRoot(folder);

    // Names must match exactly and in case; abbreviations are not known. The table is the only
    // place a command is looked up, so an entry there is enough to make it callable.
    for (const Command& c : kCommands) {
        if (words[0] != c.name) continue;
        // The command's name is left out, so args[0] is the first word after it.
        Invocation call{folder, std::vector<std::string>(words.begin() + 1, words.end())};
        return c.run(call);
    }
    return Fail("unknown command '" + words[0] + "' (try ./zep device help)");
}
