/*
 * Turns one server URL into HTTP requests. openConnection builds the object and asks the
 * Connection Manager for a link; host and port are parsed later, when a request has to connect.
 * While connect_ is empty, request goes through tryVariousConnectionFlags, which opens WinInet and
 * runs connectServerAndSend; after a success the host connection is kept and request calls
 * sendHTTPRequest directly. checkHTTPResponse decides whether an answer counts as success. The
 * response stream holds no data of its own: it reads from request_, which the next request
 * replaces.
 */
#include "connection_impl_wince.h"

#include <new>

#include "trace.h"
#include "zep/connmgr.h"
#include "zep/windows.h"
#include "zep/wininet.h"

namespace zep::libnet {
namespace {

constexpr const char* kSource = "ConnectionImplWinCE";
constexpr LPCWSTR kUserAgent = u"ZEP Mobile 2.0";
constexpr DWORD kConnMgrTimeoutMs = 60000;
constexpr DWORD kErrorInvalidState = 5023;  // a status other than 200
constexpr DWORD kConnMgrProxyFlags =
    CONNMGR_FLAG_PROXY_HTTP | CONNMGR_FLAG_PROXY_SOCKS4 | CONNMGR_FLAG_PROXY_SOCKS5;
constexpr DWORD kErrorDialogFlags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS |
                                    FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                    FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;
// Bytes per read in SaveToFile. The buffer lies on the stack, so a larger value costs stack space.
constexpr DWORD kSaveChunk = 1024;

// HRESULT_FROM_WIN32 of the last error; a failure that left no error code stays a failure.
HRESULT lastErrorResult() {
    DWORD error = GetLastError();
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace

HRESULT openConnection(LPCWSTR url, IConnection** out, void* reserved) {
    if (!url || !out) return E_INVALIDARG;
    *out = nullptr;
    ConnectionImplWinCE* connection = ConnectionImplWinCE::createConnection(url);
    if (!connection) return E_OUTOFMEMORY;
    HRESULT result = E_OUTOFMEMORY;
    try {
        result = connection->connectViaConnMgr();
    } catch (const std::bad_alloc&) {
        connection->Release();  // memory ran out while connecting: nothing is handed out
        return E_OUTOFMEMORY;
    }
    *out = connection;
    // A failed link does not bar later use: Get and Post do not test it, so the caller may still
    // try a request.
    return result;
}

ConnectionImplWinCE* ConnectionImplWinCE::createConnection(LPCWSTR url) {
    try {
        return new ConnectionImplWinCE(url);  // owned by its reference count
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ConnectionImplWinCE::ConnectionImplWinCE(LPCWSTR url) : url_(url ? url : u"") {}

ConnectionImplWinCE::~ConnectionImplWinCE() {
    // Members are destroyed only after this body has run, so the handles are closed here by hand
    // to have them gone before the link is released.
    request_.reset();
    connect_.reset();
    internet_.reset();
    if (connMgrConnection_) ConnMgrReleaseConnection(connMgrConnection_, FALSE);
}

ULONG ConnectionImplWinCE::AddRef() { return ++refCount_; }

ULONG ConnectionImplWinCE::Release() {
    // The count is kept in a local because refCount_ no longer exists after the delete.
    ULONG count = --refCount_;
    if (count == 0) delete this;
    return count;
}

HRESULT ConnectionImplWinCE::connectViaConnMgr() {
    GUID destination{};
    ConnMgrMapURL(url_.c_str(), &destination, nullptr);
    CONNMGR_CONNECTIONINFO info{};
    info.cbSize = sizeof info;
    // Marks guidDestNet as a field to be used; it carries the network that the URL was mapped to.
    info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    info.dwFlags = kConnMgrProxyFlags;
    info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
    info.bExclusive = FALSE;
    info.bDisabled = FALSE;
    info.guidDestNet = destination;
    DWORD status = 0;
    // Blocks for up to 60 seconds. The handle goes into a member, from which the destructor
    // releases the link.
    HRESULT result =
        ConnMgrEstablishConnectionSync(&info, &connMgrConnection_, kConnMgrTimeoutMs, &status);
    traceLine(kSource, __LINE__, "ConnMgrEstablishConnectionSync result=0x%X\n",
              static_cast<unsigned>(result));
    return result;
}

HRESULT ConnectionImplWinCE::Get(LPCWSTR path, IResponseStream** out) {
    traceLine(kSource, __LINE__, "GET %s\n", traceText(path).c_str());
    return request({u"GET", path, nullptr, 0, out});
}

HRESULT ConnectionImplWinCE::Post(LPCWSTR path, const void* body, int length,
                                  IResponseStream** out) {
    traceLine(kSource, __LINE__, "POST %s\n", traceText(path).c_str());
    // A length of 0 passes even with a NULL body. This path does not reach request, so it has to
    // clear *out itself.
    if (length < 0 || (length > 0 && !body)) {
        if (out) *out = nullptr;
        return E_INVALIDARG;
    }
    return request({u"POST", path, body, static_cast<DWORD>(length), out});
}

// The address is the same for every response; whether it is given out depends on request_ alone.
IResponseStream* ConnectionImplWinCE::GetResponse() { return request_ ? &stream_ : nullptr; }

HRESULT ConnectionImplWinCE::request(const HttpRequestInfo& info) {
    // An open host connection was left by an earlier success: the request is sent once and a
    // failure leaves connect_ open. Without one the whole sequence runs, at most two access types
    // times two passes, so four sends.
    HRESULT result = connect_ ? sendHTTPRequest(info)
                              : tryVariousConnectionFlags(&ConnectionImplWinCE::connectServerAndSend, info);
    if (info.out) *info.out = SUCCEEDED(result) ? &stream_ : nullptr;
    return SUCCEEDED(result) ? S_OK : result;
}

HRESULT ConnectionImplWinCE::tryVariousConnectionFlags(SendFunction send,
                                                       const HttpRequestInfo& info) {
    if (internet_) return 0;
    HRESULT result = E_FAIL;
    // Direct access comes first, so the configured access, such as a proxy, is used only when the
    // direct attempts failed. The handle of the type that worked stays open for later requests.
    for (DWORD accessType : {INTERNET_OPEN_TYPE_DIRECT, INTERNET_OPEN_TYPE_PRECONFIG}) {
        internet_.reset(InternetOpenW(kUserAgent, accessType, nullptr, nullptr, 0));
        if (!internet_) {
            result = lastErrorResult();
            traceLine(kSource, __LINE__, "InternetOpenW failed error=0x%X\n",
                      static_cast<unsigned>(result));
            return result;
        }
        result = (this->*send)(info);
        if (result >= 0) break;
        internet_.reset();  // the next request starts again with InternetOpenW
    }
    traceLine(kSource, __LINE__, "tryVariousConnectionFlags result=0x%X\n",
              static_cast<unsigned>(result));
    return result;
}

HRESULT ConnectionImplWinCE::connectServerAndSend(const HttpRequestInfo& info) {
    // With scheme http, host abc and port 8080 the separator is at 4, the host starts at 7, its
    // colon is at 10 and the port digits begin at 11.
    size_t separator = url_.find(u"://");
    if (separator == std::u16string::npos) return E_INVALIDARG;
    std::u16string scheme = url_.substr(0, separator);
    INTERNET_PORT port;
    // The comparison is case-sensitive, so a scheme in capitals is refused.
    if (scheme == u"https") {
        https_ = true;
        port = INTERNET_DEFAULT_HTTPS_PORT;
    } else if (scheme == u"http") {
        https_ = false;
        port = INTERNET_DEFAULT_HTTP_PORT;
    } else {
        return E_INVALIDARG;
    }
    size_t hostStart = separator + 3;
    // The first colon or slash ends the host. A path in the URL is dropped, and a colon after the
    // first slash is not taken for a port.
    size_t hostEnd = url_.find_first_of(u":/", hostStart);
    std::u16string host = url_.substr(hostStart, hostEnd == std::u16string::npos
                                                     ? std::u16string::npos
                                                     : hostEnd - hostStart);
    if (hostEnd != std::u16string::npos && url_[hostEnd] == u':') {
        // A port must be 1 to 65535: a larger number would otherwise wrap to another port.
        unsigned long value = 0;
        size_t i = hostEnd + 1;
        // The loop stops once value exceeds 65535, so it reaches 655359 at most and cannot
        // overflow 32 bits. 70000 is refused after its fifth digit; a colon with no digit after it
        // leaves i at its start and is refused too.
        for (; i < url_.size() && url_[i] >= u'0' && url_[i] <= u'9' && value <= 65535; ++i)
            value = value * 10 + (url_[i] - u'0');
        if (i == hostEnd + 1 || value == 0 || value > 65535) return E_INVALIDARG;
        port = static_cast<INTERNET_PORT>(value);
    }

    HRESULT result = E_FAIL;
    // The second pass works on a fresh host connection, because a failed one is closed at the end
    // of the pass. A failing InternetConnectW ends both passes at once.
    for (int pass = 0; pass < 2; ++pass) {
        connect_.reset(InternetConnectW(internet_.get(), host.c_str(), port, nullptr, nullptr,
                                        INTERNET_SERVICE_HTTP, 0, 0));
        if (!connect_) {
            result = lastErrorResult();
            traceLine(kSource, __LINE__, "InternetConnectW error=0x%X\n",
                      static_cast<unsigned>(result));
            return result;
        }
        result = sendHTTPRequest(info);
        traceLine(kSource, __LINE__, "sendHTTPRequest result=0x%X\n",
                  static_cast<unsigned>(result));
        // Returns with connect_ still open, which is what lets later requests skip this method.
        if (result >= 0) return 0;
        connect_.reset();
    }
    traceLine(kSource, __LINE__, "connectServerAndSend result=0x%X\n",
              static_cast<unsigned>(result));
    return result;
}

HRESULT ConnectionImplWinCE::sendHTTPRequest(const HttpRequestInfo& info) {
    // Closes the previous response: the unread rest of its body is lost, and a stream pointer
    // handed out earlier reads from the new request from now on.
    request_.reset();
    request_.reset(HttpOpenRequestW(connect_.get(), info.verb, info.objectPath, nullptr, nullptr,
                                    nullptr, https_ ? INTERNET_FLAG_SECURE : 0, 0));
    if (!request_) {
        HRESULT result = lastErrorResult();
        traceLine(kSource, __LINE__, "HttpOpenRequestW error=0x%X\n", static_cast<unsigned>(result));
        return result;
    }
    HRESULT result;
    if (!HttpSendRequestW(request_.get(), nullptr, 0, const_cast<void*>(info.body), info.bodyLength)) {
        result = lastErrorResult();
        traceLine(kSource, __LINE__, "HttpSendRequest error=0x%X\n", static_cast<unsigned>(result));
    } else {
        result = checkHTTPResponse(request_.get(), info.body, info.bodyLength);
    }
    // A failed request is not kept, so GetResponse gives NULL and reads on the stream return
    // FALSE.
    if (FAILED(result)) request_.reset();
    return result;
}

HRESULT ConnectionImplWinCE::checkHTTPResponse(HINTERNET request, const void* body, DWORD length) {
    // Taken before any other call, since the query below may overwrite the thread's last error,
    // which InternetErrorDlg receives.
    DWORD lastError = GetLastError();
    DWORD handleType = 0;
    DWORD size = sizeof handleType;
    if (!InternetQueryOptionW(request, INTERNET_OPTION_HANDLE_TYPE, &handleType, &size)) return 0;
    if (handleType != INTERNET_HANDLE_TYPE_HTTP_REQUEST &&
        handleType != INTERNET_HANDLE_TYPE_CONNECT_HTTP)
        return lastError == 0 ? 0 : HRESULT_FROM_WIN32(lastError);

    for (;;) {
        // The device's dialog let the user answer a server's or a proxy's authentication request.
        DWORD answer = InternetErrorDlg(nullptr, request, lastError, kErrorDialogFlags, nullptr);
        traceLine(kSource, __LINE__, "InternetErrorDlg returns 0x%X\n", static_cast<unsigned>(answer));
        if (answer == ERROR_CANCELLED) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
        // The same request goes out again with its body, and the error code it leaves feeds the
        // next dialog call. The loop goes on for as long as the answer is to retry.
        if (answer == ERROR_INTERNET_FORCE_RETRY) {
            HttpSendRequestW(request, nullptr, 0, const_cast<void*>(body), length);
            lastError = GetLastError();
            continue;
        }
        if (answer != ERROR_SUCCESS) return lastError == 0 ? E_FAIL : HRESULT_FROM_WIN32(lastError);
        DWORD status = 0;
        size = sizeof status;
        if (HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                           nullptr)) {
            traceLine(kSource, __LINE__, "HttpQueryInfo status %d\n", static_cast<int>(status));
            // Only 200 succeeds. Another status, such as 404, or one that cannot be read becomes
            // 0x8007139F, the HRESULT form of 5023.
            if (status == 200) return 0;
        }
        return HRESULT_FROM_WIN32(kErrorInvalidState);
    }
}

int ConnectionImplWinCE::CResponseStream::GetSize() { return -1; }

BOOL ConnectionImplWinCE::CResponseStream::Read(void* buffer, int length, int* read) {
    if (read) *read = 0;
    if (length <= 0 || !buffer || !owner_.request_) return FALSE;
    DWORD got = 0;
    BOOL ok = InternetReadFile(owner_.request_.get(), buffer, static_cast<DWORD>(length), &got);
    // At the end of the body the read succeeds with 0 bytes, so the caller sees TRUE and *read =
    // 0.
    if (read) *read = ok ? static_cast<int>(got) : 0;
    return ok;
}

BOOL ConnectionImplWinCE::CResponseStream::SaveToFile(LPCWSTR path) {
    if (!path) return FALSE;
    zep::UniqueHandle file(
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return FALSE;
    char piece[kSaveChunk];
    for (;;) {
        DWORD got = 0;
        if (!owner_.request_ || !InternetReadFile(owner_.request_.get(), piece, kSaveChunk, &got))
            return FALSE;
        // A successful read of 0 bytes marks the end. A body of 1025 bytes takes at least two
        // reads with data before this one.
        if (got == 0) return TRUE;
        DWORD written = 0;
        if (!WriteFile(file.get(), piece, got, &written, nullptr) || written != got) return FALSE;
    }
}

}  // namespace zep::libnet
