// The administration agent's interface to its host: the input block ConnectionParams with the
// blocks inside it, the host's event source and the four exports of the updater library.
// Every block is a byte image as the device laid it out (little-endian, UTF-16 texts with their
// terminator inside the field); the agent digests several of them byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zep/wintypes.h"

namespace zep::agent {

inline constexpr DWORD CONNECT_NO_SUBSCRIPTIONS = 1;
inline constexpr DWORD CONNECT_NO_POLICY = 2;
inline constexpr DWORD CONNECT_NO_EVENT_SOURCE = 4;

inline constexpr std::size_t kSubscriptionCount = 25;

// Statuses as getConnectionStatus reports them; 13, -1 and -2 are final.
enum AgentStatus : int {
    AGENT_CREATED = 0,
    AGENT_RUNNING = 1,
    AGENT_SESSION_BEGIN = 2,
    AGENT_HEARTBEAT = 3,
    AGENT_GET_SETTINGS = 4,
    AGENT_GET_APP_INFO = 5,
    AGENT_GET_APP_STATE = 6,
    AGENT_SET_POLICY = 8,
    AGENT_SET_SUBSCRIPTIONS = 9,
    AGENT_SET_SETTINGS = 10,
    AGENT_ENDING = 12,
    AGENT_FINISHED = 13,
    AGENT_FAILED = -1,
    AGENT_EXCEPTION = -2,
};

struct DeviceInfoBlock {
    DWORD osType;
    int8_t osVerMajor;
    int8_t osVerMinor;
    WCHAR presumedGroup[64];
    WCHAR systemName[64];
    WCHAR osManufacturer[256];
    WCHAR osName[64];
    WCHAR osVer[257];
    DWORD memoryMb;
    WCHAR processorFamily[64];
    WCHAR systemType[64];
};
static_assert(sizeof(DeviceInfoBlock) == 1676);
static_assert(offsetof(DeviceInfoBlock, presumedGroup) == 6);
static_assert(offsetof(DeviceInfoBlock, systemName) == 134);
static_assert(offsetof(DeviceInfoBlock, osManufacturer) == 262);
static_assert(offsetof(DeviceInfoBlock, osName) == 774);
static_assert(offsetof(DeviceInfoBlock, osVer) == 902);
static_assert(offsetof(DeviceInfoBlock, memoryMb) == 1416);
static_assert(offsetof(DeviceInfoBlock, processorFamily) == 1420);
static_assert(offsetof(DeviceInfoBlock, systemType) == 1548);

struct ProductInfoBlock {
    WCHAR dn[64];
    WCHAR prodVersion[64];
    DWORD installTime;  // seconds since 1970 (UTC), 0 = none
};
static_assert(sizeof(ProductInfoBlock) == 260);
static_assert(offsetof(ProductInfoBlock, installTime) == 256);

// Times in seconds since 1970 (UTC), 0 = none.
struct AppStateBlock {
    int32_t stateApp;
    int32_t stateRTP;
    DWORD lastFullScan;
    DWORD lastUpdateTime;
    DWORD basesDate;
    DWORD basesInstallDate;
    DWORD basesRecords;
};
static_assert(sizeof(AppStateBlock) == 28);

struct SchedulerParams {
    DWORD dwSchedulerType;
    DWORD dwDayOfWeek;
    DWORD dwTimeOfDay;
};
static_assert(sizeof(SchedulerParams) == 12);

// The gaps are named so that copies keep them: they belong to the block and to its digest.
struct AgentSettings {
    DWORD dwScanRTSMode;
    BYTE dwScanExe;
    BYTE gap5[3];
    DWORD dwVirusFoundAction;
    BYTE dwScanArchives;
    BYTE gap13[3];
    SchedulerParams ScanScheduler;
    BYTE dwTryDesinfect;
    BYTE gap29[3];
    WCHAR UpdaterSource[1024];  // at most 1023 characters and the terminator
    SchedulerParams UpdateScheduler;
    DWORD dwRBSyncPeriod;
    BYTE dwSMSMMSUseContactList;
    BYTE dwSMSMMSBlockUndefinedSender;
    BYTE dwEnableAntispam;
    BYTE gap2099;
};
static_assert(sizeof(AgentSettings) == 2100);
static_assert(offsetof(AgentSettings, dwScanExe) == 4);
static_assert(offsetof(AgentSettings, dwVirusFoundAction) == 8);
static_assert(offsetof(AgentSettings, dwScanArchives) == 12);
static_assert(offsetof(AgentSettings, ScanScheduler) == 16);
static_assert(offsetof(AgentSettings, dwTryDesinfect) == 28);
static_assert(offsetof(AgentSettings, UpdaterSource) == 32);
static_assert(offsetof(AgentSettings, UpdateScheduler) == 2080);
static_assert(offsetof(AgentSettings, dwRBSyncPeriod) == 2092);
static_assert(offsetof(AgentSettings, dwSMSMMSUseContactList) == 2096);
static_assert(offsetof(AgentSettings, dwSMSMMSBlockUndefinedSender) == 2097);
static_assert(offsetof(AgentSettings, dwEnableAntispam) == 2098);

// Byte i belongs to the event log's EventType i; nonzero: events of that type are uploaded.
struct SubscriptionFlags {
    BYTE types[kSubscriptionCount];
};
static_assert(sizeof(SubscriptionFlags) == 25);

struct ConnectionParams {
    DWORD flags;  // CONNECT_...
    BYTE reserved[192];
    DeviceInfoBlock device;
    ProductInfoBlock product;
    AppStateBlock state;
    AgentSettings settings;
    // The device held a pointer here. It carries the token of the host's IAgentEventSource in
    // the process's object-token table (zep::RegisterObjectToken with
    // TokenKind::AgentEventSource); 0 means none.
    DWORD eventSource;
    DWORD policyMask;
    SubscriptionFlags subscriptions;
    BYTE gap4293[3];
    DWORD reservedWord;
};
static_assert(sizeof(ConnectionParams) == 4300);
static_assert(offsetof(ConnectionParams, reserved) == 4);
static_assert(offsetof(ConnectionParams, device) == 196);
static_assert(offsetof(ConnectionParams, product) == 1872);
static_assert(offsetof(ConnectionParams, state) == 2132);
static_assert(offsetof(ConnectionParams, settings) == 2160);
static_assert(offsetof(ConnectionParams, eventSource) == 4260);
static_assert(offsetof(ConnectionParams, policyMask) == 4264);
static_assert(offsetof(ConnectionParams, subscriptions) == 4268);
static_assert(offsetof(ConnectionParams, reservedWord) == 4296);

// One pending event as the host's source hands it out.
struct AgentEventRecord {
    DWORD number;
    DWORD type;  // EventType
    DWORD time;  // seconds since 1970 (UTC), 0 = none
    WCHAR description[1001];
    WCHAR displayName[103];
};
static_assert(sizeof(AgentEventRecord) == 2220);
static_assert(offsetof(AgentEventRecord, description) == 12);
static_assert(offsetof(AgentEventRecord, displayName) == 2014);

inline constexpr std::size_t kEventParamChars = 512;

// Implemented by the host; counted. Called on the session thread only.
struct IAgentEventSource {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual bool First(AgentEventRecord* record) = 0;
    virtual bool Next(AgentEventRecord* record) = 0;
    // The next parameter of the event that First or Next gave last, terminated, into a buffer
    // of kEventParamChars characters; false when there is none.
    virtual bool ReadParam(WCHAR* buffer) = 0;
    virtual bool HasEvents() = 0;
    // Never called by the agent; the slot keeps Commit in its place.
    virtual void Reserved() = 0;
    // Every event handed out so far is delivered.
    virtual void Commit() = 0;

protected:
    ~IAgentEventSource() = default;
};

class AgentSession;

}  // namespace zep::agent

extern "C" {
// NULL when an argument is NULL, the event-source token is not registered, or the session
// thread cannot start. The result carries one reference for the caller (stopConnection).
zep::agent::AgentSession* startConnection(LPCWSTR serverUrl, LPCWSTR deviceId, LPCWSTR password,
                                          const zep::agent::ConnectionParams* params);
// Clears the run flag, waits for the session thread when wait is nonzero, and drops the
// caller's reference. 0 for NULL, else 1.
int stopConnection(zep::agent::AgentSession* session, BOOL wait);
// The AgentStatus; -1 for NULL.
int getConnectionStatus(zep::agent::AgentSession* session);
// Copies the settings, and the policy mask and subscriptions where asked; 0 when session or
// settings is NULL, else 1. Consistent once the status is final.
int getConnectionResult(zep::agent::AgentSession* session, zep::agent::AgentSettings* settings,
                        DWORD* policyMask, zep::agent::SubscriptionFlags* subscriptions);
}
