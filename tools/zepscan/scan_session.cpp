#include "scan_session.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "zep/device.h"
#include "zep/fileapi.h"
#include "zep/module.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/winerror.h"

namespace {

using TorvikFactory = IScanEngine* (*)(ReportCallback, std::intptr_t);

// What the scanner's error codes mean to the user.
std::string ErrorText(int code) {
    switch (code) {
        case ZEP_INVALID_ARG: return "not found";
        case ZEP_ACCESS_DENIED: return "access denied";
        case ZEP_INVALID_BASES: return "invalid data";
        case ZEP_ERROR_READ: return "read error";
        default: return "error " + std::to_string(static_cast<unsigned>(code) & 0x7FFFFFFFu);
    }
}

}  // namespace

CScanSession::~CScanSession() {
    delete engine_;
    if (library_ != nullptr) FreeLibrary(library_);
}

bool CScanSession::Start(const std::u16string& basesPath, std::string* error) {
    // Found beside this program, as the device found it in the program's folder.
    library_ = LoadLibraryW(u"Torvik.dll");
    if (library_ == nullptr) {
        *error = "cannot load the scanner library Torvik";
        return false;
    }
    auto factory = reinterpret_cast<TorvikFactory>(GetProcAddress(library_, "torvikfn0"));
    if (factory == nullptr) {
        *error = "the scanner library has no torvikfn0";
        return false;
    }
    engine_ = factory(&CScanSession::Report, reinterpret_cast<std::intptr_t>(this));
    if (engine_ == nullptr) {
        *error = "cannot create the scanner";
        return false;
    }
    if (engine_->LoadBases(basesPath.c_str()) != SCANNER_OK) {
        *error = "cannot load the bases";
        return false;
    }
    engine_->SetTempFolder(u"\\Temp\\zeptemp");
    return true;
}

int CScanSession::Report(int ev, int par, const WCHAR* name, const void* extra, int, int,
                         std::intptr_t context) {
    return reinterpret_cast<CScanSession*>(context)->OnReport(ev, par, name, extra);
}

std::string CScanSession::Display(const WCHAR* name) const {
    if (name == nullptr) return currentDisplay_;
    const std::u16string text(name);
    // A member is named after its container: the container as the user sees it, then the
    // member's own part as the scanner names it.
    if (text.compare(0, currentDevice_.size(), currentDevice_) == 0)
        return currentDisplay_ + zep::WideToUtf8(text.substr(currentDevice_.size()));
    return zep::WideToUtf8(text);
}

int CScanSession::OnReport(int ev, int par, const WCHAR* name, const void* extra) {
    switch (ev) {
        case EVENT_DETECT: {
            ++detections_;
            const auto* verdict = static_cast<const WCHAR*>(extra);
            std::printf("%s: %s FOUND\n", Display(name).c_str(),
                        verdict != nullptr ? zep::WideToUtf8(verdict).c_str() : "");
            std::fflush(stdout);
            return DETECT_ANSWER_CONFIGURED;  // the request's action is 0: report only
        }
        case EVENT_ASK_ACTION: return ASK_ANSWER_LEAVE;
        case EVENT_RESULT:
            if (par != ZEP_S_R_SKIPPED) ++objects_;
            return REPORT_ANSWER_CONTINUE;
        case EVENT_ERROR:
            ++errors_;
            std::fprintf(stderr, "zepscan: %s: %s\n", Display(name).c_str(), ErrorText(par).c_str());
            return REPORT_ANSWER_CONTINUE;
        default: return REPORT_ANSWER_CONTINUE;
    }
}

void CScanSession::Scan(const std::u16string& devicePath, const std::string& display) {
    const DWORD attributes = GetFileAttributesW(devicePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        ++errors_;
        std::fprintf(stderr, "zepscan: %s: cannot be reached (error %u)\n", display.c_str(),
                     static_cast<unsigned>(GetLastError()));
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ScanFolder(devicePath, display);
    } else {
        ScanFile(devicePath, display);
    }
}

void CScanSession::ScanFolder(const std::u16string& devicePath, const std::string& display) {
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW((devicePath + u"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return;  // empty
        ++errors_;
        std::fprintf(stderr, "zepscan: %s: cannot be listed (error %u)\n", display.c_str(),
                     static_cast<unsigned>(error));
        return;
    }
    struct Entry {
        std::u16string name;
        bool folder;
    };
    std::vector<Entry> entries;
    do {
        const std::u16string name(data.cFileName);
        if (name == u"." || name == u"..") continue;
        entries.push_back(Entry{name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &data));
    FindClose(search);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    for (const Entry& entry : entries) {
        const std::u16string child = devicePath + u"\\" + entry.name;
        const std::string childDisplay = display + "/" + zep::DeviceNameToHost(entry.name);
        if (child.size() >= MAX_PATH) {
            ++errors_;
            std::fprintf(stderr, "zepscan: %s: path too long for the device\n", childDisplay.c_str());
            continue;
        }
        if (entry.folder) {
            ScanFolder(child, childDisplay);
        } else {
            ScanFile(child, childDisplay);
        }
    }
}

void CScanSession::ScanFile(const std::u16string& devicePath, const std::string& display) {
    CScanObject scan = MakeScanRequest();
    zep::WideCopy(scan.name, SCAN_NAME_CHARS, devicePath);
    scan.id = ++nextId_;
    scan.flags = flags_;
    scan.object_type = SCAN_OBJECT_FILE;
    scan.monitorID = SCAN_MONITOR_ON_DEMAND;
    scan.startTick = GetTickCount();
    currentDevice_ = devicePath;
    currentDisplay_ = display;
    ++files_;
    engine_->scan_file(&scan);
}
