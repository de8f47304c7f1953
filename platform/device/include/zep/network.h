// The device's own network (root only): a network namespace joined to its peer by a veth pair,
// in which the device's programs run. iptables rules in the namespace send every IPv4 and IPv6
// packet in and out to an NFQUEUE with --queue-bypass (packets flow while nobody reads it),
// which the device manager reads and hands to the IP hooks. Traffic of the host's own namespace
// is never queued, so a device that blocks everything cannot cut off the host.
//
// The device's setting is kept in "\.zep\network": lines "namespace=", "queue=", "peer=" (the
// namespace of the other end, "" for the host's), "device=" and "peer-address=" (IPv4).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zep/wintypes.h"

namespace zep {

struct DeviceNetwork {
    std::string ns;           // network namespace of the device, e.g. "zep-1a2b3c4d"
    unsigned queue = 0;       // NFQUEUE number read by the device manager
    std::string peer;         // namespace of the veth pair's other end, "" for the host's
    std::string deviceAddress;  // IPv4 address of the device's end
    std::string peerAddress;    // IPv4 address of the other end
};

// The current device's network, when it has one of its own.
ZEPPLAT_API std::optional<DeviceNetwork> CurrentDeviceNetwork();
// Makes the current device's network (needs root). peerNamespace: an existing namespace for the
// other end of the veth pair, "" for the host's. false with a message in *error.
ZEPPLAT_API bool BringDeviceNetworkUp(const std::string& peerNamespace, std::string* error);
// Removes the namespace, its veth pair and rules, and the setting. true when nothing is left.
ZEPPLAT_API bool BringDeviceNetworkDown(std::string* error);
// Moves the calling process (call it before it starts threads) into the device's namespace;
// true when the device has none. Device programs and the device manager call it at their start.
ZEPPLAT_API bool EnterDeviceNetwork(std::string* error);
// Runs a host program of the system (ip, iptables) with the given arguments, no shell; true
// when it exits with 0.
ZEPPLAT_API bool RunSystemProgram(const std::vector<std::string>& argv, bool quiet = true);

// Reads the device's NFQUEUE and hands every packet to the IP hooks until the process ends.
// Started by the device manager when the device has a network of its own; false when the queue
// cannot be opened.
ZEPPLAT_API bool StartPacketQueue(unsigned queue, std::string* error);

}  // namespace zep
