// The single-instance test: the first instance holds the mutex "Global\ZTMobile60"; a second one
// hands its command word to the running window and ends.
#pragma once

#include "zep/windows.h"

namespace zep::service {

// The registered message a command word stands for ("gui", "AppRunAtTime"); 0 for any other.
UINT MessageOfCommandWord(const WCHAR* commandLine);

class CSingleInstance {
public:
    CSingleInstance() = default;
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // TRUE for the first instance. messageId gets the command word's message; when the
    // window of a running instance exists, the message is posted to it.
    BOOL CheckSingleInstance(const WCHAR* commandLine, UINT* messageId);

private:
    HANDLE mutex_ = nullptr;
};

}  // namespace zep::service
