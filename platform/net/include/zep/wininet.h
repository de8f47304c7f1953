// WinInet over libcurl: the Internet, host-connection and request handles the suite's HTTP
// client uses. HTTP/1.1 only. A request is sent by HttpSendRequestW, which returns once the
// status line and headers of the final answer are in; the body is then pulled on demand by
// InternetReadFile (never buffered whole). A body whose connection closes before its announced
// end makes InternetReadFile fail with ERROR_INTERNET_CONNECTION_ABORTED instead of ending.
//
// Access types: INTERNET_OPEN_TYPE_DIRECT uses no proxy at all; INTERNET_OPEN_TYPE_PRECONFIG
// takes the environment's (http_proxy, https_proxy, no_proxy). Server certificates are verified
// against the system's store plus the extra CA file of the settings below. Time limits for
// connecting, sending and receiving come from the settings and can be changed per handle with
// InternetSetOptionW (a new handle inherits its parent's). A child handle stays usable until it
// is closed itself, whatever happens to its parent. Redirects are not followed: a 3xx answer is
// the request's status.
#pragma once

#include <string>

#include "zep/wintypes.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;
using HWND = struct HWND__*;

inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;

inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;

inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000u;
inline constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000u;
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;

// InternetQueryOptionW / InternetSetOptionW.
inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
inline constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
inline constexpr DWORD INTERNET_OPTION_HANDLE_TYPE = 9;

inline constexpr DWORD INTERNET_HANDLE_TYPE_INTERNET = 1;
inline constexpr DWORD INTERNET_HANDLE_TYPE_CONNECT_HTTP = 3;
inline constexpr DWORD INTERNET_HANDLE_TYPE_HTTP_REQUEST = 13;

// HttpQueryInfoW.
inline constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;
inline constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

// InternetErrorDlg.
inline constexpr DWORD FLAGS_ERROR_UI_FILTER_FOR_ERRORS = 0x01;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS = 0x02;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_GENERATE_DATA = 0x04;

inline constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
// ERROR_INTERNET_TIMEOUT (12002), ERROR_INTERNET_CANNOT_CONNECT (12029) and
// ERROR_INTERNET_CONNECTION_ABORTED (12030) are in zep/winerror.h.
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
inline constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr DWORD ERROR_INTERNET_FORCE_RETRY = 12032;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
inline constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
inline constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
inline constexpr DWORD ERROR_INTERNET_DECODING_FAILED = 12175;

extern "C" {
ZEPPLAT_API HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy,
                                    LPCWSTR proxyBypass, DWORD flags);
// No network traffic: the host connection is made by the first HttpSendRequestW and kept alive
// for the later requests of this handle.
ZEPPLAT_API HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR server, INTERNET_PORT port,
                                       LPCWSTR user, LPCWSTR password, DWORD service, DWORD flags,
                                       DWORD_PTR context);
// object: the request target ("/index/mobile.xml"); NULL means "/". Control characters are
// refused (ERROR_INTERNET_INVALID_URL); spaces, '#' and bytes outside printable ASCII are sent
// percent-encoded (UTF-8). Accept types are not supported (NULL only).
ZEPPLAT_API HINTERNET HttpOpenRequestW(HINTERNET connect, LPCWSTR verb, LPCWSTR object,
                                       LPCWSTR version, LPCWSTR referrer, LPCWSTR* acceptTypes,
                                       DWORD flags, DWORD_PTR context);
// Sends exactly: the request line, Host, User-Agent (the agent given to InternetOpenW), the
// extra headers, Content-Length for a body (and for every POST); no Accept, Content-Type or
// Expect of its own.
ZEPPLAT_API BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength,
                                  LPVOID optional, DWORD optionalLength);
ZEPPLAT_API BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer,
                                LPDWORD bufferLength, LPDWORD index);
ZEPPLAT_API BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, LPVOID buffer,
                                      LPDWORD bufferLength);
ZEPPLAT_API BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer,
                                    DWORD bufferLength);
// Up to toRead bytes of the body; *read = 0 with TRUE at its end.
ZEPPLAT_API BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD toRead, LPDWORD read);
// No user to ask on this device: the answer is ERROR_CANCELLED when the request's server or
// proxy asks for authentication (401, 407), ERROR_SUCCESS for every other status.
ZEPPLAT_API DWORD InternetErrorDlg(HWND owner, HINTERNET request, DWORD error, DWORD flags,
                                   LPVOID* data);
ZEPPLAT_API BOOL InternetCloseHandle(HINTERNET handle);
}

namespace zep {

// Settings of the WinInet layer, process-wide, read when a handle is opened. Defaults come from
// the environment: ZEP_INET_CONNECT_TIMEOUT_MS, ZEP_INET_SEND_TIMEOUT_MS,
// ZEP_INET_RECEIVE_TIMEOUT_MS (milliseconds; 0 = no limit) and ZEP_EXTRA_CA_FILE (a PEM file
// trusted besides the system's store).
struct InternetSettings {
    DWORD connectTimeoutMs = 60000;
    DWORD sendTimeoutMs = 30000;
    DWORD receiveTimeoutMs = 30000;
    std::string extraCaFile;  // host path, empty for none
};

ZEPPLAT_API InternetSettings GetInternetSettings();
ZEPPLAT_API void SetInternetSettings(const InternetSettings& settings);

}  // namespace zep
