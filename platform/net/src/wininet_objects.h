// The objects behind WinInet handles. A host connection owns a curl multi handle, whose
// connection cache keeps the server connection alive from one request of the handle to the
// next; each request is one curl easy transfer on it, driven only while the caller waits in
// HttpSendRequestW or InternetReadFile.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zep/handle.h"
#include "zep/wininet.h"

namespace zep::inet {

struct Timeouts {
    DWORD connectMs = 0;
    DWORD sendMs = 0;
    DWORD receiveMs = 0;
};

class CInternetHandle : public CKernelObject {
public:
    HandleKind Kind() const override { return HandleKind::Internet; }
    virtual DWORD HandleType() const = 0;

    Timeouts timeouts;
};

class CInternetSession : public CInternetHandle {
public:
    DWORD HandleType() const override { return INTERNET_HANDLE_TYPE_INTERNET; }

    std::string agent;  // UTF-8
    DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
};

class CInternetConnect : public CInternetHandle {
public:
    CInternetConnect();
    ~CInternetConnect() override;
    DWORD HandleType() const override { return INTERNET_HANDLE_TYPE_CONNECT_HTTP; }

    std::shared_ptr<CInternetSession> session;
    std::string host;  // as it goes into a URL (an IPv6 literal in brackets)
    INTERNET_PORT port = 0;
    std::mutex mutex;  // guards the multi handle and every transfer on it
    CURLM* multi = nullptr;
};

class CHttpRequest : public CInternetHandle {
public:
    explicit CHttpRequest(std::shared_ptr<CInternetConnect> connect);
    ~CHttpRequest() override;
    DWORD HandleType() const override { return INTERNET_HANDLE_TYPE_HTTP_REQUEST; }

    // Starts the transfer and waits for the final answer's headers; false with the last error set.
    bool Send(const std::string& extraHeaders, const void* body, DWORD length);
    bool Read(void* buffer, DWORD toRead, DWORD* read);
    bool HasStatus() const { return headersDone_; }
    DWORD Status() const { return status_; }
    // The value of a response header (first occurrence, case-insensitive name), or false.
    bool Header(const std::string& name, std::string* value) const;

    std::string verb;
    std::string target;  // already encoded
    bool secure = false;

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                          curl_off_t ulNow);
    static int OnPrerequest(void* self, char* connIp, char* localIp, int connPort, int localPort);

    void Reset();
    bool Configure(const std::string& extraHeaders);
    // Runs the transfer until ready() holds or the transfer ends; false only when the
    // receive or send limit ran out (the transfer then ends with ERROR_INTERNET_TIMEOUT).
    template <class Ready>
    void Drive(Ready ready);
    void Finish(DWORD error);
    DWORD TransferError(CURLcode code) const;

    std::shared_ptr<CInternetConnect> connect_;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorText_[CURL_ERROR_SIZE] = {};
    std::vector<char> body_;
    std::string caBlob_;
    bool inMulti_ = false;

    // Transfer state, written by the callbacks on the caller's thread.
    bool headersDone_ = false;
    bool done_ = false;
    bool paused_ = false;
    bool connected_ = false;
    DWORD error_ = 0;
    DWORD status_ = 0;
    std::vector<std::string> headers_;
    std::vector<char> buffer_;
    size_t bufferStart_ = 0;
    curl_off_t uploaded_ = 0;
    curl_off_t downloaded_ = 0;
    std::chrono::steady_clock::time_point lastActivity_;
};

// Maps a failed transfer to the WinInet error the device would have given.
DWORD ErrorFromCurl(CURLcode code, long verifyResult, const char* detail);
void GlobalInit();
// The system's CA bundle (read once), for combining with the extra CA file.
const std::string& SystemCaBundle();

}  // namespace zep::inet
