/*
 * Drives the packet filter's client through exports looked up by name, with started_ gating each
 * step: commands go out only between a successful start and the stop. The library stays loaded
 * until destruction, so a failed start can be tried again without loading it twice.
 */
#include "block_all_client.h"

#include "qrtfwall/firewall.h"
#include "zep/module.h"

namespace zep::service {
namespace {

using ClientProc = BOOL (*)();
using SendProc = BOOL (*)(const FirewallCommand*);

}  // namespace

CBlockAllClient::~CBlockAllClient() {
    Stop();
    if (module_) FreeLibrary(module_);
}

bool CBlockAllClient::Start() {
    if (!module_) module_ = LoadLibraryW(u"qrtfwall.dll");
    if (!module_ || started_) return started_;
    auto start = reinterpret_cast<ClientProc>(GetProcAddressW(module_, u"start_client"));
    started_ = start && start();
    return started_;
}

bool CBlockAllClient::BlockAll(bool on) {
    if (!started_) return false;
    auto send = reinterpret_cast<SendProc>(GetProcAddressW(module_, u"send_command"));
    FirewallCommand command{FW_CMD_BLOCK_ALL, on ? 1u : 0u};
    return send && send(&command);
}

void CBlockAllClient::Stop() {
    if (!started_) return;
    // Cleared first, so the destructor's Stop after an explicit one does nothing.
    started_ = false;
    if (auto stop = reinterpret_cast<ClientProc>(GetProcAddressW(module_, u"stop_client"))) stop();
}

}  // namespace zep::service
