// The event log files are read and appended to by every copy of the log code, whatever state
// they were left in: opening, writing records into and rotating any pair of files must hold up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "zep/device.h"
#include "zep/store/event_log.h"

namespace {

std::string g_root;

void RemoveDevice() {
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
}

void WriteHost(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(g_root + "/R/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zepfuzz-XXXXXX").string();
    g_root = ::mkdtemp(pattern.data());
    std::filesystem::create_directory(g_root + "/R");
    zep::SetDeviceRoot(g_root);
    std::atexit(RemoveDevice);
    // Keeps the module's log lock, and with it the device-wide mutex, open between inputs.
    static CEventLogFile keepLockOpen;
    return 0;
}

// Input: a control byte (bit 0: no older file, bit 1: no newer file, bits 2-4: records to
// write), two bytes of the older file's length, then the older file and the newer file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > (1u << 18)) return 0;
    const std::uint8_t control = data[0];
    std::size_t olderLength = static_cast<std::size_t>(data[1] | (data[2] << 8));
    data += 3;
    size -= 3;
    if (olderLength > size) olderLength = size;
    std::filesystem::remove(g_root + "/R/zepee-0.log");
    std::filesystem::remove(g_root + "/R/zepee-1.log");
    if (!(control & 1)) WriteHost("zepee-0.log", data, olderLength);
    if (!(control & 2)) WriteHost("zepee-1.log", data + olderLength, size - olderLength);

    CEventLog log;
    bool opened = log.Open(u"\\R", 3);
    if (opened && (log.File(0).GetCount() < 0 || log.File(1).GetCount() < 0)) __builtin_trap();
    if (opened && log.File(1).GetGeneration() != log.File(0).GetGeneration() + 1) __builtin_trap();

    const int records = (control >> 2) & 7;
    for (int i = 0; i < records; ++i) {
        EventRecordCursor cursor;
        InitEventCursor(&cursor);
        if (log.BeginRecord(QR_EV_UPDATE_RESULT, 0xFF, &cursor)) {
            if (!cursor.holdsLock || cursor.entry.offset < sizeof(EventLogHeader)) __builtin_trap();
            const char16_t url[] = u"http://u/";
            DWORD result = static_cast<DWORD>(i);
            AddEventField(&cursor, EVENT_FIELD_WIDE_STRING, url, sizeof(url));
            AddEventField(&cursor, EVENT_FIELD_U32, &result, sizeof(result));
        }
        EndEventRecord(&cursor);
        if (cursor.holdsLock) __builtin_trap();
    }
    log.Close();
    for (const auto& entry : std::filesystem::directory_iterator(g_root + "/R"))
        if (entry.path().filename().string().rfind("ztb", 0) == 0) std::filesystem::remove(entry.path());
    return 0;
}
