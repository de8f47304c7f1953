// The packet filter's client as the device lock uses it: block-all switched on and off through
// qrtfwall ("qrtfwall.dll", loaded by name from the program folder).
#pragma once

#include "zep/windows.h"

namespace zep::service {

class CBlockAllClient {
public:
    CBlockAllClient() = default;
    // Stops a started client and frees the library.
    ~CBlockAllClient();
    CBlockAllClient(const CBlockAllClient&) = delete;
    CBlockAllClient& operator=(const CBlockAllClient&) = delete;

    // Loads the library and starts its client; false when either fails (traffic then flows).
    bool Start();
    // FW_CMD_BLOCK_ALL with 1 or 0; false while not started or when the send fails.
    bool BlockAll(bool on);
    void Stop();

private:
    HMODULE module_ = nullptr;
    bool started_ = false;
};

}  // namespace zep::service
