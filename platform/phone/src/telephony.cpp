// Telephony over the device's one cellular line, answering from its SIM state.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zep/phone.h"
#include "zep/sync.h"
#include "zep/tapi.h"

namespace {

// The versions are compared as plain numbers, which works because the major part sits in the upper
// 16 bits: 0x00010004 is below 0x00020000.
constexpr DWORD kLowestApiVersion = 0x00010003;
constexpr DWORD kHighestApiVersion = 0x00020000;
constexpr DWORD kExtVersion = 0x00010000;
constexpr DWORD kDeviceCount = 1;
constexpr char16_t kLineName[] = u"Cellular Line";
constexpr char16_t kManufacturer[] = u"Zep";
constexpr char16_t kModel[] = u"Device radio";
constexpr char16_t kRevision[] = u"1.0";
constexpr char16_t kSerialNumber[] = u"000000000000000";

// Owns the event made in lineInitializeEx, which lineShutdown closes, and lists the lines opened
// through this application.
struct CLineApp {
    HANDLE event = nullptr;
    std::vector<HLINE> lines;
};

// The line applications and lines of this process; handles are never given out twice.
struct CTelephony {
    std::mutex mutex;
    std::map<HLINEAPP, CLineApp> apps;
    // Each line with its application. The same link is kept the other way in CLineApp::lines, so
    // lineOpen, lineClose and lineShutdown must change both under the mutex.
    std::map<HLINE, HLINEAPP> lines;
    DWORD next = 1;
};
CTelephony& State() {
    static CTelephony* state = new CTelephony;  // lives until exit
    return *state;
}

// Takes the mutex itself, and std::mutex is not recursive, so it must not be called with the lock
// held.
bool KnownApp(HLINEAPP app) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.apps.count(app) != 0;
}

// Places the variable parts after the fixed part while they fit; the sizes tell the caller what
// the whole needs. Returns the used size.
class CVarPacker {
public:
    // The structure must start with its total size, which is read here once. Callers that clear
    // the structure have to put that size back before they make the packer.
    CVarPacker(void* structure, DWORD fixedSize)
        : base_(static_cast<BYTE*>(structure)), total_(*static_cast<DWORD*>(structure)), needed_(fixedSize),
          used_(fixedSize) {}
    void Put(const char16_t* text, DWORD* size, DWORD* offset) {
        // The size counts bytes and includes the terminator: "Cellular Line" is 13 characters, so
        // 14 * 2 = 28.
        const DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
        *size = 0;
        *offset = 0;
        // needed_ equals used_ until the first text that does not fit; after that nothing more is
        // placed. With 30 bytes of room, "Zep" takes 8, "Device radio" needs 26 and is left out,
        // and "1.0" is left out too although its 8 would fit. A text left out has size and offset
        // 0.
        if (used_ + bytes <= total_ && needed_ == used_) {
            std::memcpy(base_ + used_, text, bytes);
            *size = bytes;
            *offset = used_;
            used_ += bytes;
        }
        // Grows for texts left out as well, so a caller can allocate the needed size and call
        // again to get everything.
        needed_ += bytes;
    }
    DWORD Needed() const { return needed_; }
    DWORD Used() const { return used_; }

private:
    BYTE* base_;
    DWORD total_;
    DWORD needed_;
    DWORD used_;
};

}  // namespace

extern "C" {

ZEPPLAT_API LONG lineInitializeEx(HLINEAPP* lineApp, HINSTANCE, LINECALLBACK, LPCWSTR, LPDWORD deviceCount,
                                  LPDWORD apiVersion, LINEINITIALIZEEXPARAMS* params) {
    if (lineApp == nullptr || deviceCount == nullptr || apiVersion == nullptr || params == nullptr)
        return LINEERR_INVALPOINTER;
    if (params->dwTotalSize < sizeof(LINEINITIALIZEEXPARAMS)) return LINEERR_STRUCTURETOOSMALL;
    // Notification by event is the one way supported; the callback parameter is not used.
    if (params->dwOptions != LINEINITIALIZEEXOPTION_USEEVENT) return LINEERR_INVALPARAM;
    if (*apiVersion < kLowestApiVersion) return LINEERR_INCOMPATIBLEAPIVERSION;
    // A manual-reset event, not signalled at first. It is made after all argument checks, so a
    // refused call leaves no event behind.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return LINEERR_RESOURCEUNAVAIL;
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    *lineApp = s.next++;
    // The application keeps the event and the caller gets the same handle below. It belongs to
    // this library: lineShutdown closes it.
    s.apps[*lineApp].event = event;
    params->dwNeededSize = params->dwUsedSize = sizeof(LINEINITIALIZEEXPARAMS);
    params->Handles.hEvent = event;
    *deviceCount = kDeviceCount;
    *apiVersion = kHighestApiVersion;
    return 0;
}

ZEPPLAT_API LONG lineNegotiateAPIVersion(HLINEAPP lineApp, DWORD device, DWORD lowVersion, DWORD highVersion,
                                         LPDWORD apiVersion, LINEEXTENSIONID* extensionId) {
    if (!KnownApp(lineApp)) return LINEERR_INVALAPPHANDLE;
    if (device >= kDeviceCount) return LINEERR_BADDEVICEID;
    if (apiVersion == nullptr || extensionId == nullptr) return LINEERR_INVALPOINTER;
    // Refuses ranges that are reversed or do not overlap the supported one. The answer is the
    // highest version both sides know: a high of 0x00030000 gives 0x00020000, and a high of
    // 0x00010004 gives 0x00010004.
    if (lowVersion > highVersion || highVersion < kLowestApiVersion || lowVersion > kHighestApiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    *apiVersion = highVersion < kHighestApiVersion ? highVersion : kHighestApiVersion;
    *extensionId = LINEEXTENSIONID{};
    return 0;
}

ZEPPLAT_API LONG lineGetDevCaps(HLINEAPP lineApp, DWORD device, DWORD apiVersion, DWORD, LINEDEVCAPS* caps) {
    if (!KnownApp(lineApp)) return LINEERR_INVALAPPHANDLE;
    if (device >= kDeviceCount) return LINEERR_BADDEVICEID;
    if (apiVersion < kLowestApiVersion || apiVersion > kHighestApiVersion) return LINEERR_INCOMPATIBLEAPIVERSION;
    if (caps == nullptr) return LINEERR_INVALPOINTER;
    if (caps->dwTotalSize < sizeof(LINEDEVCAPS)) return LINEERR_STRUCTURETOOSMALL;
    // Saved because memset wipes it together with the rest of the fixed part, and the packer reads
    // it as its limit. With 0 there, no text would fit.
    const DWORD total = caps->dwTotalSize;
    std::memset(caps, 0, sizeof(LINEDEVCAPS));
    caps->dwTotalSize = total;
    caps->dwPermanentLineID = device;
    caps->dwStringFormat = STRINGFORMAT_UNICODE;
    caps->dwNumAddresses = 1;
    caps->dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM;
    CVarPacker pack(caps, sizeof(LINEDEVCAPS));
    pack.Put(kLineName, &caps->dwLineNameSize, &caps->dwLineNameOffset);
    // A structure too small for the name is still a success; the caller sees it from the needed
    // size being above the total.
    caps->dwNeededSize = pack.Needed();
    caps->dwUsedSize = pack.Used();
    return 0;
}

ZEPPLAT_API LONG lineOpen(HLINEAPP lineApp, DWORD device, HLINE* line, DWORD apiVersion, DWORD, DWORD_PTR,
                          DWORD privileges, DWORD mediaModes, const void*) {
    if (line == nullptr) return LINEERR_INVALPOINTER;
    *line = 0;
    if (device >= kDeviceCount) return LINEERR_BADDEVICEID;
    if (apiVersion < kLowestApiVersion || apiVersion > kHighestApiVersion) return LINEERR_INCOMPATIBLEAPIVERSION;
    // Compared as whole values, so a combination of two privileges is refused.
    if (privileges != LINECALLPRIVILEGE_NONE && privileges != LINECALLPRIVILEGE_MONITOR &&
        privileges != LINECALLPRIVILEGE_OWNER)
        return LINEERR_INVALPRIVSELECT;
    // Any mix of the two modes that lineGetDevCaps reports is accepted, none at all included.
    if ((mediaModes & ~(LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM)) != 0) return LINEERR_INVALMEDIAMODE;
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Looked up under the same lock that adds the line. With KnownApp, a lineShutdown in between
    // could leave a line without an application.
    auto app = s.apps.find(lineApp);
    if (app == s.apps.end()) return LINEERR_INVALAPPHANDLE;
    *line = s.next++;
    s.lines[*line] = lineApp;
    app->second.lines.push_back(*line);
    return 0;
}

ZEPPLAT_API LONG lineNegotiateExtVersion(HLINEAPP lineApp, DWORD device, DWORD, DWORD lowVersion, DWORD highVersion,
                                         LPDWORD extVersion) {
    if (!KnownApp(lineApp)) return LINEERR_INVALAPPHANDLE;
    if (device >= kDeviceCount) return LINEERR_BADDEVICEID;
    if (extVersion == nullptr) return LINEERR_INVALPOINTER;
    // One extension version exists, so the caller's range has to contain it.
    if (lowVersion > kExtVersion || highVersion < kExtVersion) return LINEERR_INCOMPATIBLEEXTVERSION;
    *extVersion = kExtVersion;
    return 0;
}

ZEPPLAT_API LONG lineGetGeneralInfo(HLINE line, LINEGENERALINFO* info) {
    {
        // The block frees the mutex before GetSim reads the database, so a slow read does not hold
        // up the other line calls.
        auto& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.lines.count(line) == 0) return LINEERR_INVALLINEHANDLE;
    }
    if (info == nullptr) return LINEERR_INVALPOINTER;
    if (info->dwTotalSize < sizeof(LINEGENERALINFO)) return LINEERR_STRUCTURETOOSMALL;
    std::u16string identity;
    // Asked before the structure is touched: without a ready SIM the caller gets an error and its
    // structure as it was. The two errors tell a missing SIM from one that is not ready yet.
    switch (zep::phone::GetSim(&identity)) {
        case zep::phone::SimState::Absent:
            return LINEERR_OPERATIONUNAVAIL;
        case zep::phone::SimState::NotReady:
            return LINEERR_RESOURCEUNAVAIL;
        case zep::phone::SimState::Ready:
            break;
    }
    const DWORD total = info->dwTotalSize;
    std::memset(info, 0, sizeof(LINEGENERALINFO));
    info->dwTotalSize = total;
    CVarPacker pack(info, sizeof(LINEGENERALINFO));
    pack.Put(kManufacturer, &info->dwManufacturerSize, &info->dwManufacturerOffset);
    pack.Put(kModel, &info->dwModelSize, &info->dwModelOffset);
    pack.Put(kRevision, &info->dwRevisionSize, &info->dwRevisionOffset);
    pack.Put(kSerialNumber, &info->dwSerialNumberSize, &info->dwSerialNumberOffset);
    // The subscriber number comes last, so it is the first to be left out when the buffer is
    // short.
    pack.Put(identity.c_str(), &info->dwSubscriberNumberSize, &info->dwSubscriberNumberOffset);
    info->dwNeededSize = pack.Needed();
    info->dwUsedSize = pack.Used();
    return 0;
}

ZEPPLAT_API LONG lineClose(HLINE line) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.lines.find(line);
    if (found == s.lines.end()) return LINEERR_INVALLINEHANDLE;
    // The application is sure to be there, because lineShutdown removes its lines along with it;
    // otherwise [] would add an empty one.
    auto& lines = s.apps[found->second].lines;
    std::erase(lines, line);
    s.lines.erase(found);
    return 0;
}

ZEPPLAT_API LONG lineShutdown(HLINEAPP lineApp) {
    HANDLE event = nullptr;
    {
        auto& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto app = s.apps.find(lineApp);
        if (app == s.apps.end()) return LINEERR_INVALAPPHANDLE;
        // Lines still open close with their application.
        for (HLINE line : app->second.lines) s.lines.erase(line);
        // Copied out before erase destroys the entry, and closed after the lock is released.
        event = app->second.event;
        s.apps.erase(app);
    }
    CloseHandle(event);
    return 0;
}

}  // extern "C"
