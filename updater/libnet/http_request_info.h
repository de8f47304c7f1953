// A request as Get and Post hand it to the sending code.
#pragma once

#include "zep/libnet/connection.h"

namespace zep::libnet {

struct HttpRequestInfo {
    LPCWSTR verb;          // u"GET" or u"POST"
    LPCWSTR objectPath;    // may be NULL
    const void* body;      // NULL for GET
    DWORD bodyLength;      // 0 for GET
    IResponseStream** out; // where the response stream goes, may be NULL
};

}  // namespace zep::libnet
