// The HTTP connection over the Connection Manager and WinInet: one server URL, one host
// connection kept alive across requests, the body of the last response as a stream.
#pragma once

#include <string>

#include "http_request_info.h"
#include "internet_handle.h"
#include "zep/libnet/connection.h"

namespace zep::libnet {

class ConnectionImplWinCE : public IConnection {
public:
    // One reference, held by the caller; NULL when memory runs out.
    static ConnectionImplWinCE* createConnection(LPCWSTR url);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Get(LPCWSTR path, IResponseStream** out) override;
    HRESULT Post(LPCWSTR path, const void* body, int length, IResponseStream** out) override;
    IResponseStream* GetResponse() override;

    HRESULT connectViaConnMgr();

private:
    using SendFunction = HRESULT (ConnectionImplWinCE::*)(const HttpRequestInfo& request);

    class CResponseStream : public IResponseStream {
    public:
        explicit CResponseStream(ConnectionImplWinCE& owner) : owner_(owner) {}
        int GetSize() override;
        BOOL Read(void* buffer, int length, int* read) override;
        BOOL SaveToFile(LPCWSTR path) override;

    private:
        ConnectionImplWinCE& owner_;
    };

    explicit ConnectionImplWinCE(LPCWSTR url);
    ~ConnectionImplWinCE() override;

    HRESULT request(const HttpRequestInfo& request);
    HRESULT tryVariousConnectionFlags(SendFunction send, const HttpRequestInfo& request);
    HRESULT connectServerAndSend(const HttpRequestInfo& request);
    HRESULT sendHTTPRequest(const HttpRequestInfo& request);
    HRESULT checkHTTPResponse(HINTERNET request, const void* body, DWORD length);

    std::u16string url_;
    HANDLE connMgrConnection_ = nullptr;
    // Declared so that destruction closes the request, then the host connection, then the
    // Internet handle.
    CInternetHandle internet_;
    CInternetHandle connect_;
    CInternetHandle request_;
    CResponseStream stream_{*this};
    bool https_ = false;
    ULONG refCount_ = 1;  // plain: a connection belongs to one thread at a time
};

}  // namespace zep::libnet
