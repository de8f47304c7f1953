/*
 * Gives a device a network of its own: a named network namespace joined to a peer by a veth pair,
 * whose packets iptables hands to an NFQUEUE queue. Bringing it up runs the system's ip and
 * iptables programs one after another and writes the setting file last. Taking it down and
 * entering it both start from that file, and both succeed without doing anything when it is
 * absent. Names, queue number and addresses come from a hash of the device folder, so the host's
 * link name can be worked out again instead of being stored.
 */
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "zep/device.h"
#include "zep/network.h"

extern char** environ;

namespace zep {
namespace {

std::string SettingFile() { return DeviceRoot() + "/.zep/network"; }

// Names and addresses follow from the device folder, so two devices rarely meet; a clash with
// an existing namespace fails the set-up instead of sharing it.
std::uint32_t DeviceHash() {
    // FNV-1a over the bytes of the path, relying on unsigned wraparound. The same path has to give
    // the same hash later, because BringDeviceNetworkDown rebuilds the link name from it.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : DeviceRoot()) hash = (hash ^ c) * 16777619u;
    return hash;
}

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof(text), "%0*x", digits, value);
    // The precision is only a minimum width, so the cut keeps the length fixed; with 8 digits a
    // 32-bit value fits whole, as 0x2a becomes "0000002a".
    return std::string(text).substr(0, digits);
}

const char* FirstExisting(std::initializer_list<const char*> programs) {
    // The order of the list is the order of preference; nullptr tells the caller that none can be
    // executed.
    for (const char* program : programs)
        if (::access(program, X_OK) == 0) return program;
    return nullptr;
}

// The kernel has the NFQUEUE target of iptables; the legacy tools speak to it directly.
const char* Iptables(bool v6) {
    return v6 ? FirstExisting({"/usr/sbin/ip6tables-legacy", "/sbin/ip6tables-legacy", "/usr/sbin/ip6tables"})
              : FirstExisting({"/usr/sbin/iptables-legacy", "/sbin/iptables-legacy", "/usr/sbin/iptables"});
}

const char* IpProgram() { return FirstExisting({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}); }

// The keys must match those CurrentDeviceNetwork parses. O_CREAT makes the file but not its
// folder, so the hidden folder has to exist already.
bool WriteSetting(const DeviceNetwork& net) {
    std::string file = SettingFile();
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::string text = "namespace=" + net.ns + "\nqueue=" + std::to_string(net.queue) + "\npeer=" + net.peer +
                       "\ndevice=" + net.deviceAddress + "\npeer-address=" + net.peerAddress + "\n";
    bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return done;
}

// setns moves only the calling thread; threads it starts afterwards inherit the namespace, while
// those already running stay where they were.
bool EnterNamespace(const std::string& ns, std::string* error) {
    std::string path = "/run/netns/" + ns;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        *error = "cannot enter network namespace " + ns + ": " + std::strerror(errno);
        // Closed only after the message is built, since close may change errno.
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace

// No shell is involved, so arguments need no quoting, and argv[0] must be a path because
// posix_spawn does not search PATH. The call blocks until the program ends; only a normal exit
// with status 0 counts as success.
bool RunSystemProgram(const std::vector<std::string>& argv, bool quiet) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn; the list must end with a null
    // pointer.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    // A signal handler can interrupt the wait; without the retry the child would stay unreaped and
    // its status unread.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<DeviceNetwork> CurrentDeviceNetwork() {
    std::ifstream in(SettingFile());
    if (!in) return std::nullopt;
    DeviceNetwork net;
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // Lines without '=' and unknown keys are skipped, and a queue that is not a number reads
        // as 0.
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "namespace") net.ns = value;
        else if (key == "queue") net.queue = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "peer") net.peer = value;
        else if (key == "device") net.deviceAddress = value;
        else if (key == "peer-address") net.peerAddress = value;
    }
    // A file without a namespace name counts as no network, since nothing could be entered or
    // deleted by it.
    if (net.ns.empty()) return std::nullopt;
    return net;
}

bool BringDeviceNetworkUp(const std::string& peerNamespace, std::string* error) {
    if (::geteuid() != 0) {
        *error = "a network of its own needs root";
        return false;
    }
    const char* ip = IpProgram();
    const char* v4 = Iptables(false);
    const char* v6 = Iptables(true);
    if (ip == nullptr || v4 == nullptr || v6 == nullptr) {
        *error = "ip and iptables are needed (packages iproute2 and iptables)";
        return false;
    }
    // A second set-up would overwrite the record of the first, so the network must be brought down
    // before it is made anew.
    if (CurrentDeviceNetwork()) {
        *error = "the device has its network already";
        return false;
    }
    std::uint32_t hash = DeviceHash();
    DeviceNetwork net;
    net.ns = "zep-" + Hex(hash, 8);
    // Gives a queue from 1000 to 30999.
    net.queue = 1000 + (hash % 30000);
    net.peer = peerNamespace;
    // A /30 of 10.200.0.0 - 10.249.255.255 for the pair.
    std::string prefix = "10." + std::to_string(200 + hash % 50) + "." + std::to_string((hash >> 8) % 256) + ".";
    unsigned base = 4 * ((hash >> 16) % 64);
    net.peerAddress = prefix + std::to_string(base + 1);
    net.deviceAddress = prefix + std::to_string(base + 2);
    // Twelve characters each, within Linux's limit of 15 for an interface name.
    std::string outer = "zepp" + Hex(hash, 8), inner = "zepd" + Hex(hash, 8);

    // An empty name means the namespace this process runs in, so the same steps serve a peer with
    // or without its own.
    auto inNs = [&](const std::string& ns, std::vector<std::string> argv) {
        if (ns.empty()) return RunSystemProgram(argv);
        std::vector<std::string> full = {ip, "netns", "exec", ns};
        full.insert(full.end(), argv.begin(), argv.end());
        return RunSystemProgram(full);
    };
    // The order matters: the namespace must exist before the inner end can move into it, and
    // addresses are given after the moves because moving a link clears them.
    std::vector<std::vector<std::string>> steps = {
        {ip, "netns", "add", net.ns},
        {ip, "link", "add", outer, "type", "veth", "peer", "name", inner},
        {ip, "link", "set", inner, "netns", net.ns},
    };
    if (!peerNamespace.empty()) steps.push_back({ip, "link", "set", outer, "netns", peerNamespace});
    bool done = true;
    // After the first failure the && skips the remaining programs, here and in the steps below.
    for (const auto& step : steps) done = done && RunSystemProgram(step);
    done = done && inNs(peerNamespace, {ip, "addr", "add", net.peerAddress + "/30", "dev", outer}) &&
           inNs(peerNamespace, {ip, "link", "set", outer, "up"}) &&
           inNs(net.ns, {ip, "addr", "add", net.deviceAddress + "/30", "dev", inner}) &&
           inNs(net.ns, {ip, "link", "set", inner, "up"}) && inNs(net.ns, {ip, "link", "set", "lo", "up"}) &&
           inNs(net.ns, {ip, "route", "add", "default", "via", net.peerAddress});
    // Both address families get the rules, so IPv6 does not go round the queue. With
    // --queue-bypass packets pass while no program listens on it.
    for (const char* tool : {v4, v6})
        for (const char* chain : {"INPUT", "OUTPUT"})
            // -w: the xtables lock is one for the whole host, shared with every other namespace.
            done = done && inNs(net.ns, {tool, "-w", "10", "-A", chain, "-j", "NFQUEUE", "--queue-num",
                                         std::to_string(net.queue), "--queue-bypass"});
    // Written last, so that the file stands for a finished set-up.
    done = done && WriteSetting(net);
    if (!done) {
        *error = "cannot make the network namespace " + net.ns;
        RunSystemProgram({ip, "netns", "del", net.ns});
        if (peerNamespace.empty()) RunSystemProgram({ip, "link", "del", outer});
        ::unlink(SettingFile().c_str());
        return false;
    }
    return true;
}

bool BringDeviceNetworkDown(std::string* error) {
    auto net = CurrentDeviceNetwork();
    if (!net) return true;
    const char* ip = IpProgram();
    // Deleting the namespace removes its end of the veth pair, and with it the other end.
    if (ip == nullptr || !RunSystemProgram({ip, "netns", "del", net->ns})) {
        *error = "cannot remove the network namespace " + net->ns;
        // The setting file stays, so a later call can try again.
        return false;
    }
    // The host's end goes with it, but not at once: remove it here so a new pair can be made.
    if (net->peer.empty()) RunSystemProgram({ip, "link", "del", "zepp" + Hex(DeviceHash(), 8)});
    ::unlink(SettingFile().c_str());
    return true;
}

// Without a network of its own the device stays in the caller's, which counts as success.
bool EnterDeviceNetwork(std::string* error) {
    auto net = CurrentDeviceNetwork();
    if (!net) return true;
    return EnterNamespace(net->ns, error);
}

}  // namespace zep
