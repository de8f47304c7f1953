// The Connection Manager: the device asked it for a network link before any request. The host
// has its network up already, so this is a stand-in that maps every URL to the Internet
// destination and establishes a link at once; tests make it answer a failure instead.
#pragma once

#include "zep/wintypes.h"

using HWND = struct HWND__*;

inline constexpr DWORD CONNMGR_PARAM_GUIDDESTNET = 0x1;
inline constexpr DWORD CONNMGR_FLAG_PROXY_HTTP = 0x1;
inline constexpr DWORD CONNMGR_FLAG_PROXY_WAP = 0x2;
inline constexpr DWORD CONNMGR_FLAG_PROXY_SOCKS4 = 0x4;
inline constexpr DWORD CONNMGR_FLAG_PROXY_SOCKS5 = 0x8;
inline constexpr DWORD CONNMGR_PRIORITY_USERINTERACTIVE = 0x80;

inline constexpr DWORD CONNMGR_STATUS_UNKNOWN = 0x00;
inline constexpr DWORD CONNMGR_STATUS_CONNECTED = 0x10;
inline constexpr DWORD CONNMGR_STATUS_DISCONNECTED = 0x20;
inline constexpr DWORD CONNMGR_STATUS_CONNECTIONCANCELED = 0x21;

// hWnd and lParam are pointer-sized here, so the record is 80 bytes (64 on the 32-bit device);
// cbSize must be sizeof(CONNMGR_CONNECTIONINFO).
struct CONNMGR_CONNECTIONINFO {
    DWORD cbSize;
    DWORD dwParams;
    DWORD dwFlags;
    DWORD dwPriority;
    BOOL bExclusive;
    BOOL bDisabled;
    GUID guidDestNet;
    HWND hWnd;
    UINT uMsg;
    LPARAM lParam;
    ULONG ulMaxCost;
    ULONG ulMinRcvBw;
    ULONG ulMaxConnLatency;
};
static_assert(sizeof(CONNMGR_CONNECTIONINFO) == 80);

extern "C" {
// S_OK with the Internet destination's GUID; *index (when given) = 0.
ZEPPLAT_API HRESULT ConnMgrMapURL(LPCWSTR url, GUID* guid, DWORD* index);
// S_OK with a connection handle and CONNMGR_STATUS_CONNECTED, or the failure set for tests
// (E_ABORT gives CONNMGR_STATUS_CONNECTIONCANCELED). E_INVALIDARG for a NULL argument or a
// wrong cbSize.
ZEPPLAT_API HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* info, HANDLE* connection,
                                                   DWORD timeoutMs, DWORD* status);
ZEPPLAT_API HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache);
}

namespace zep {

// The Internet destination network that ConnMgrMapURL answers.
ZEPPLAT_API extern const GUID IID_DestNetInternet;

// Test hook: the HRESULT that ConnMgrEstablishConnectionSync answers from now on (S_OK, the
// default, establishes a link). Also taken from ZEP_CONNMGR_RESULT (hexadecimal) at first use.
ZEPPLAT_API void SetConnMgrResultForTest(HRESULT result);

// What the stand-in saw, for tests: the last CONNMGR_CONNECTIONINFO and time limit given to
// ConnMgrEstablishConnectionSync, and the number of links established and not yet released.
struct ConnMgrRecord {
    CONNMGR_CONNECTIONINFO lastInfo;
    DWORD lastTimeoutMs;
    int openConnections;
    int establishCalls;
};
ZEPPLAT_API ConnMgrRecord GetConnMgrRecordForTest();

}  // namespace zep
