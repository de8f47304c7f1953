// The WinInet entry points over the objects of wininet_objects.h.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "wininet_objects.h"
#include "zep/winerror.h"

namespace zep::inet {
namespace {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD (these are URLs and header values).
std::string ToUtf8(LPCWSTR text) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; text[i]; ++i) {
        char32_t c = text[i];
        // Reading text[i + 1] stays in bounds because text[i] is not the terminator; at worst the
        // next unit is the terminator, which fails the range test.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half of a pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600. The extra step of i keeps the low half from being read again as unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // The lead byte tells the length and each later byte carries six bits: U+00E9 becomes C3
        // A9, U+20AC becomes E2 82 AC and U+1F600 becomes F0 9F 98 80.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The request target as it goes on the wire: control characters are refused, so no header can
// be smuggled into the request line; a space, '#' (curl would cut a fragment) and every byte
// outside printable ASCII are percent-encoded.
bool EncodeTarget(LPCWSTR object, std::string* target) {
    std::string raw = ToUtf8(object);
    // NULL, an empty string and a relative name all get a leading slash, so "index.xml" is sent as
    // "/index.xml".
    if (raw.empty() || raw[0] != '/') raw.insert(raw.begin(), '/');
    static const char kHex[] = "0123456789ABCDEF";
    target->clear();
    for (unsigned char c : raw) {
        if (c < 0x20 || c == 0x7F) return false;
        // A '%' is passed through as it is, so a target that is already encoded is not encoded
        // twice. U+00E9 arrives here as two bytes and leaves as %C3%A9.
        if (c == ' ' || c == '#' || c >= 0x80) {
            *target += '%';
            *target += kHex[c >> 4];
            *target += kHex[c & 0xF];
        } else {
            *target += static_cast<char>(c);
        }
    }
    return true;
}

// A host name or address literal, nothing that would change what the URL means to curl.
bool ValidHost(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    // Slashes, '@', '?' and '%' fail here, and so do brackets: an IPv6 literal comes in bare and
    // InternetConnectW adds them.
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != ':') return false;
    return true;
}

// Turns a handle into the object a call needs; with T = CInternetHandle it takes any internet
// handle. The shared pointer keeps the object alive until the call ends, even if another thread
// closes the handle meanwhile. An internet handle of the wrong type gets its own error code here.
template <class T>
std::shared_ptr<T> Lookup(HINTERNET handle) {
    auto object = LookupHandleAs<CInternetHandle>(handle, HandleKind::Internet);
    if (!object) return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed) SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return typed;
}

// A missing or short buffer fails with the needed size in *length, so the caller can ask for the
// size first and then call again. memcpy is used so that the buffer need not be aligned.
bool PutDword(DWORD value, LPVOID buffer, LPDWORD length) {
    if (!length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!buffer || *length < sizeof(DWORD)) {
        *length = sizeof(DWORD);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, &value, sizeof value);
    *length = sizeof(DWORD);
    return true;
}

// Sizes are in bytes and differ between failure and success: for "200" a short buffer reports 8,
// terminator included, while a full copy reports 6 without it.
bool PutText(const std::string& text, LPVOID buffer, LPDWORD length) {
    if (!length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    if (!buffer || *length < needed) {
        *length = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    auto* out = static_cast<WCHAR*>(buffer);
    // Widens byte by byte; the unsigned cast keeps bytes from 0x80 up from being sign-extended to
    // 0xFFxx.
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
    out[text.size()] = 0;
    *length = needed - sizeof(WCHAR);
    return true;
}

}  // namespace
}  // namespace zep::inet

using namespace zep::inet;

extern "C" HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy,
                                   LPCWSTR proxyBypass, DWORD flags) {
    if (accessType != INTERNET_OPEN_TYPE_DIRECT && accessType != INTERNET_OPEN_TYPE_PRECONFIG) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    GlobalInit();
    auto session = std::make_shared<CInternetSession>();
    session->agent = ToUtf8(agent);
    // The agent becomes a header line, so a CR or LF in it could start another header.
    for (char c : session->agent)
        if (static_cast<unsigned char>(c) < 0x20) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    session->accessType = accessType;
    // The limits are copied by value from the settings to the session, then to the connection,
    // then to the request, so a later change does not reach handles that are already open further
    // down.
    auto settings = zep::GetInternetSettings();
    session->timeouts = {settings.connectTimeoutMs, settings.sendTimeoutMs, settings.receiveTimeoutMs};
    return zep::InsertHandle(session);
}

extern "C" HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR server, INTERNET_PORT port,
                                      LPCWSTR user, LPCWSTR password, DWORD service, DWORD flags,
                                      DWORD_PTR context) {
    auto session = Lookup<CInternetSession>(internet);
    if (!session) return nullptr;
    if (service != INTERNET_SERVICE_HTTP || (user && *user) || (password && *password)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string host = ToUtf8(server);
    if (!ValidHost(host)) {
        SetLastError(ERROR_INTERNET_NAME_NOT_RESOLVED);
        return nullptr;
    }
    auto connect = std::make_shared<CInternetConnect>();
    if (!connect->multi) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    connect->session = session;
    // A URL needs brackets around an IPv6 literal, or its colons would read as the start of a
    // port: "::1" becomes "[::1]".
    connect->host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // Port 0 becomes 80 here, since the secure flag is only known later, in HttpOpenRequestW.
    connect->port = port ? port : INTERNET_DEFAULT_HTTP_PORT;
    connect->timeouts = session->timeouts;
    return zep::InsertHandle(connect);
}

extern "C" HINTERNET HttpOpenRequestW(HINTERNET connectHandle, LPCWSTR verb, LPCWSTR object,
                                      LPCWSTR version, LPCWSTR referrer, LPCWSTR* acceptTypes,
                                      DWORD flags, DWORD_PTR context) {
    auto connect = Lookup<CInternetConnect>(connectHandle);
    if (!connect) return nullptr;
    std::string verbText = verb && *verb ? ToUtf8(verb) : "GET";
    // Only capital letters pass, which keeps spaces and line breaks out of the request line; "get"
    // is refused, not converted.
    for (char c : verbText)
        if (!std::isupper(static_cast<unsigned char>(c))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    std::string versionText = ToUtf8(version);
    // What the client cannot honour is refused instead of ignored; an accept list whose first
    // entry is NULL counts as none.
    if ((!versionText.empty() && versionText != "HTTP/1.1") || (referrer && *referrer) ||
        (acceptTypes && *acceptTypes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto request = std::make_shared<CHttpRequest>(connect);
    if (!EncodeTarget(object, &request->target)) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    request->verb = verbText;
    request->secure = (flags & INTERNET_FLAG_SECURE) != 0;
    request->timeouts = connect->timeouts;
    return zep::InsertHandle(request);
}

extern "C" BOOL HttpSendRequestW(HINTERNET requestHandle, LPCWSTR headers, DWORD headersLength,
                                 LPVOID optional, DWORD optionalLength) {
    auto request = Lookup<CHttpRequest>(requestHandle);
    if (!request) return FALSE;
    std::string extra;
    if (headers) {
        // A length of 0 or -1 means the text ends at its terminator. Otherwise exactly
        // headersLength characters are read, so the text needs no terminator; a NUL among them
        // ends the headers, because ToUtf8 stops there.
        std::u16string text = headersLength == static_cast<DWORD>(-1) || headersLength == 0
                                  ? std::u16string(headers)
                                  : std::u16string(headers, headersLength);
        extra = ToUtf8(text.c_str());
        // Lines are split on CRLF; any other control character would inject a header.
        for (size_t i = 0; i < extra.size(); ++i) {
            unsigned char c = extra[i];
            // A CR counts only with an LF right after it, and both are skipped together; a lone CR
            // or lone LF goes on to the check below and fails the call before anything is sent.
            bool crlf = c == '\r' && i + 1 < extra.size() && extra[i + 1] == '\n';
            if (crlf) {
                ++i;
                continue;
            }
            if (c < 0x20 && c != '\t') {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
        }
    }
    if (!request->Send(extra, optional, optionalLength)) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

extern "C" BOOL HttpQueryInfoW(HINTERNET requestHandle, DWORD infoLevel, LPVOID buffer,
                               LPDWORD bufferLength, LPDWORD index) {
    auto request = Lookup<CHttpRequest>(requestHandle);
    if (!request) return FALSE;
    if (!request->HasStatus()) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    bool number = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
    // The query is in the low 16 bits and the flags are above them: 0x20000013 asks for 19, the
    // status code, as a number.
    DWORD level = infoLevel & 0xFFFF;
    std::string text;
    switch (level) {
        case HTTP_QUERY_STATUS_CODE:
            if (number) return PutDword(request->Status(), buffer, bufferLength) ? TRUE : FALSE;
            text = std::to_string(request->Status());
            break;
        case HTTP_QUERY_CONTENT_LENGTH:
            if (!request->Header("Content-Length", &text)) {
                SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
                return FALSE;
            }
            if (number)
                return PutDword(static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10)), buffer,
                                bufferLength)
                           ? TRUE
                           : FALSE;
            break;
        default:
            SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
            return FALSE;
    }
    return PutText(text, buffer, bufferLength) ? TRUE : FALSE;
}

extern "C" BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, LPVOID buffer,
                                     LPDWORD bufferLength) {
    auto object = Lookup<CInternetHandle>(handle);
    if (!object) return FALSE;
    switch (option) {
        case INTERNET_OPTION_HANDLE_TYPE:
            return PutDword(object->HandleType(), buffer, bufferLength) ? TRUE : FALSE;
        case INTERNET_OPTION_CONNECT_TIMEOUT:
            return PutDword(object->timeouts.connectMs, buffer, bufferLength) ? TRUE : FALSE;
        case INTERNET_OPTION_SEND_TIMEOUT:
            return PutDword(object->timeouts.sendMs, buffer, bufferLength) ? TRUE : FALSE;
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
            return PutDword(object->timeouts.receiveMs, buffer, bufferLength) ? TRUE : FALSE;
        default:
            SetLastError(ERROR_INTERNET_INVALID_OPTION);
            return FALSE;
    }
}

extern "C" BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer,
                                   DWORD bufferLength) {
    // Changes this handle alone; children opened earlier keep their own copies. The handle type is
    // not among the cases, so it can be read but not set.
    auto object = Lookup<CInternetHandle>(handle);
    if (!object) return FALSE;
    if (!buffer || bufferLength < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    DWORD value;
    std::memcpy(&value, buffer, sizeof value);
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT: object->timeouts.connectMs = value; return TRUE;
        case INTERNET_OPTION_SEND_TIMEOUT: object->timeouts.sendMs = value; return TRUE;
        case INTERNET_OPTION_RECEIVE_TIMEOUT: object->timeouts.receiveMs = value; return TRUE;
        default:
            SetLastError(ERROR_INTERNET_INVALID_OPTION);
            return FALSE;
    }
}

extern "C" BOOL InternetReadFile(HINTERNET requestHandle, LPVOID buffer, DWORD toRead, LPDWORD read) {
    auto request = Lookup<CHttpRequest>(requestHandle);
    if (!request) return FALSE;
    // read is required because TRUE with 0 bytes is how the end of the body shows; a NULL buffer
    // is accepted only for a read of 0 bytes.
    if (!read || (!buffer && toRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return request->Read(buffer, toRead, read) ? TRUE : FALSE;
}

extern "C" DWORD InternetErrorDlg(HWND owner, HINTERNET handle, DWORD error, DWORD flags,
                                  LPVOID* data) {
    // Any internet handle is accepted, but only a request with a status can give ERROR_CANCELLED;
    // a session, a connection or an unsent request gives ERROR_SUCCESS.
    auto object = Lookup<CInternetHandle>(handle);
    if (!object) return ERROR_INVALID_HANDLE;
    auto request = std::dynamic_pointer_cast<CHttpRequest>(object);
    if (request && request->HasStatus() && (request->Status() == 401 || request->Status() == 407))
        return ERROR_CANCELLED;  // nobody to enter credentials
    return ERROR_SUCCESS;
}

extern "C" BOOL InternetCloseHandle(HINTERNET handle) {
    // The lookup keeps this call from closing handles of other kinds, such as a Connection Manager
    // link. A call still running on another thread holds its own reference to the object.
    if (!Lookup<CInternetHandle>(handle)) return FALSE;
    return zep::RemoveHandle(handle) ? TRUE : FALSE;
}
