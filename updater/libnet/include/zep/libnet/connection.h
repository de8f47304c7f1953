// The updater's HTTP client: a counted connection to one server URL, and the body of its last
// response. One connection is used by one thread at a time.
#pragma once

#include "zep/wintypes.h"

namespace zep::libnet {

// Part of the connection object: it lives as long as the connection and has no count.
struct IResponseStream {
    // Always -1: the size is never known in advance.
    virtual int GetSize() = 0;
    // One read of the body; *read = bytes read. FALSE for a length of 0 or a failed read
    // (a body cut short by the server fails, it never ends quietly).
    virtual BOOL Read(void* buffer, int length, int* read) = 0;
    // The whole remaining body into a new file; FALSE when anything fails (the file then
    // keeps what was written).
    virtual BOOL SaveToFile(LPCWSTR path) = 0;

protected:
    ~IResponseStream() = default;
};

struct IConnection {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // S_OK with *out (when given) = the response stream of a 200 answer; on failure *out = NULL.
    virtual HRESULT Get(LPCWSTR path, IResponseStream** out) = 0;
    // path may be NULL (the server's root).
    virtual HRESULT Post(LPCWSTR path, const void* body, int length, IResponseStream** out) = 0;
    // The stream of the last response while its request is open, else NULL.
    virtual IResponseStream* GetResponse() = 0;

protected:
    virtual ~IConnection() = default;
};

// Creates a connection to url ("http://host[:port]" or "https://..."), asks the Connection
// Manager for a link and stores the connection in *out in any case (the caller releases it, also
// after a failure). Returns the Connection Manager's HRESULT (E_ABORT when the link request was
// aborted), E_INVALIDARG for a NULL url or out, or E_OUTOFMEMORY (*out NULL) when the connection
// cannot be made.
HRESULT openConnection(LPCWSTR url, IConnection** out, void* reserved);

}  // namespace zep::libnet
