// The SIM's subscriber identity through telephony: the general information of the line device
// named "Cellular Line".
#include <cstring>
#include <vector>

#include "sim_watch.h"
#include "zep/sync.h"
#include "zep/tapi.h"

namespace zep::service {
namespace {

// In bytes, and a multiple of sizeof(DWORD): the first buffer is exactly 292 / 4 = 73 elements.
constexpr DWORD kFirstCapsSize = 292;

// The index of the last line device with that name, or -1.
int FindLineDevice(HLINEAPP lineApp, DWORD deviceCount, DWORD lowVersion, DWORD highVersion, const WCHAR* name) {
    const std::u16string_view wanted(name);
    int found = -1;
    for (DWORD device = 0; device < deviceCount; ++device) {
        DWORD version = 0;
        LINEEXTENSIONID extension{};
        if (lineNegotiateAPIVersion(lineApp, device, lowVersion, highVersion, &version, &extension) != 0) continue;
        // A vector of DWORDs gives the structure the alignment it needs and starts out zeroed.
        std::vector<DWORD> buffer(kFirstCapsSize / sizeof(DWORD));
        auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
        caps->dwTotalSize = kFirstCapsSize;
        if (lineGetDevCaps(lineApp, device, version, 0, caps) != 0) continue;
        // TAPI reports in dwNeededSize how much the full answer takes, and the name may lie in the
        // part that did not fit. The size is rounded up to whole DWORDs: 401 bytes need (401 + 3)
        // / 4 = 101 elements, or 404 bytes.
        if (caps->dwNeededSize > caps->dwTotalSize) {
            DWORD needed = caps->dwNeededSize;
            buffer.assign((needed + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
            caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
            caps->dwTotalSize = needed;
            if (lineGetDevCaps(lineApp, device, version, 0, caps) != 0) continue;
        }
        // Offset and size are bytes from the start of the structure. The sum can wrap: offset
        // 0xFFFFFFF0 with size 0x20 gives 0x10, which passes the test against dwUsedSize and is
        // caught only by the comparison with the offset.
        const DWORD end = caps->dwLineNameOffset + caps->dwLineNameSize;
        if (caps->dwLineNameSize < sizeof(WCHAR) || end > caps->dwUsedSize || end < caps->dwLineNameOffset) continue;
        const auto* text = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(caps) + caps->dwLineNameOffset);
        // The size may count terminating zeros, which would spoil the comparison. "Cellular Line"
        // with its zero is 28 bytes, or 14 characters, and 13 after the trimming.
        std::u16string_view lineName(text, caps->dwLineNameSize / sizeof(WCHAR));
        while (!lineName.empty() && lineName.back() == 0) lineName.remove_suffix(1);
        if (lineName == wanted) found = static_cast<int>(device);
    }
    return found;
}

bool ReadSubscriber(HLINE line, WCHAR* subscriber, DWORD capacity) {
    LINEGENERALINFO bare{};
    bare.dwTotalSize = sizeof bare;
    LONG rc = lineGetGeneralInfo(line, &bare);
    // This first call is made only to learn the needed size, so the error for a structure that is
    // too small is no failure here.
    if (rc != 0 && rc != LINEERR_STRUCTURETOOSMALL) return false;
    // Never less than the fixed part, so the fields read below lie inside the buffer.
    const DWORD size = bare.dwNeededSize > sizeof bare ? bare.dwNeededSize : sizeof bare;
    std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* info = reinterpret_cast<LINEGENERALINFO*>(buffer.data());
    info->dwTotalSize = size;
    if (lineGetGeneralInfo(line, info) != 0) return false;
    const DWORD end = info->dwSubscriberNumberOffset + info->dwSubscriberNumberSize;
    if (info->dwSubscriberNumberSize < sizeof(WCHAR) || end > info->dwUsedSize || end < info->dwSubscriberNumberOffset)
        return false;
    const auto* text =
        reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(info) + info->dwSubscriberNumberOffset);
    std::u16string_view number(text, info->dwSubscriberNumberSize / sizeof(WCHAR));
    while (!number.empty() && number.back() == 0) number.remove_suffix(1);
    if (number.empty() || capacity == 0) return false;
    // One place is kept for the terminator. With capacity 4, "12345" is stored as "123", and the
    // answer is still true.
    const std::size_t count = number.size() < capacity - 1 ? number.size() : capacity - 1;
    std::memcpy(subscriber, number.data(), count * sizeof(WCHAR));
    subscriber[count] = 0;
    return true;
}

}  // namespace

bool GetSubscriberInfo(WCHAR* subscriber, DWORD capacity) {
    if (!subscriber || capacity == 0) return false;
    // ReadSubscriber writes only when it succeeds, so after any failure from here on the caller
    // finds an empty string.
    subscriber[0] = 0;
    HLINEAPP lineApp = 0;
    DWORD devices = 0;
    DWORD version = kTelephonyApiVersion;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    // With event notification no callback function is needed, hence the null arguments of
    // lineInitializeEx.
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    if (lineInitializeEx(&lineApp, nullptr, nullptr, nullptr, &devices, &version, &params) != 0) return false;
    bool read = false;
    int device = FindLineDevice(lineApp, devices, kTelephonyApiVersion, kTelephonyApiVersion, kCellularLineName);
    if (device >= 0) {
        HLINE line = 0;
        if (lineOpen(lineApp, static_cast<DWORD>(device), &line, kTelephonyApiVersion, 0, 0, LINECALLPRIVILEGE_OWNER,
                     LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM, nullptr) == 0) {
            DWORD ext = 0;
            lineNegotiateExtVersion(lineApp, static_cast<DWORD>(device), kTelephonyApiVersion, kCellularExtVersion,
                                    kCellularExtVersion, &ext);
            read = ReadSubscriber(line, subscriber, capacity);
            // The line is closed before lineShutdown ends the session it was opened in, and the
            // shutdown runs whether or not a device was found.
            lineClose(line);
        }
    }
    lineShutdown(lineApp);
    return read;
}

}  // namespace zep::service
