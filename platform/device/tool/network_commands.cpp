/*
 * Shows, makes or removes the device's network, describing it in the same words after showing and
 * after making. Each form is matched on its word and its number of arguments together, so a stray
 * extra word leads to the usage message.
 */
#include "network_commands.h"

#include <string>

#include "zep/network.h"

namespace zep::devicetool {
namespace {

std::string Describe(const DeviceNetwork& net) {
    // An empty peer name stands for the host itself.
    return "namespace " + net.ns + ", device " + net.deviceAddress + ", peer " + net.peerAddress +
           (net.peer.empty() ? " (host)" : " (namespace " + net.peer + ")") + ", queue " + std::to_string(net.queue);
}

}  // namespace

int NetworkCommand(const Invocation& call) {
    if (!DeviceExists(call.deviceFolder)) return Fail("no device at " + call.deviceFolder);
    const auto& args = call.args;
    std::string error;
    if (args.empty()) {
        auto net = CurrentDeviceNetwork();
        return Done(net ? "network: " + Describe(*net) : "network: none (the device has no network of its own)");
    }
    if (args[0] == "up" && args.size() <= 2) {
        if (!BringDeviceNetworkUp(args.size() == 2 ? args[1] : "", &error)) return Fail(error);
        // The network is looked up again because its addresses and queue are not among the
        // arguments. The dereference relies on it being current once it is up.
        return Done("network up: " + Describe(*CurrentDeviceNetwork()) +
                    "; start the device manager again to filter it");
    }
    if (args[0] == "down" && args.size() == 1) {
        if (!BringDeviceNetworkDown(&error)) return Fail(error);
        return Done("network down");
    }
    return Fail("usage: network [up [PEER-NAMESPACE] | down]");
}

}  // namespace zep::devicetool
