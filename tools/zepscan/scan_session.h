// CScanSession: the object scanner loaded from its library, a report function that only
// reports (no action is ever taken), and the walk over the device paths to scan.
#pragma once

#include <cstdint>
#include <string>

#include "zep/engine/scan_object.h"
#include "zep/torvik/iscan_engine.h"
#include "zep/wintypes.h"

class CScanSession {
public:
    CScanSession(std::uint32_t flags) : flags_(flags) {}
    CScanSession(const CScanSession&) = delete;
    CScanSession& operator=(const CScanSession&) = delete;
    ~CScanSession();

    // Loads the scanner library and the bases (a device path). False with a message in *error.
    bool Start(const std::u16string& basesPath, std::string* error);
    // A file or a folder with everything below it; display is how the user names it.
    void Scan(const std::u16string& devicePath, const std::string& display);
    void CountError() { ++errors_; }

    int Files() const { return files_; }
    int Objects() const { return objects_; }
    int Detections() const { return detections_; }
    int Errors() const { return errors_; }

private:
    static int Report(int ev, int par, const WCHAR* name, const void* extra, int id, int monitorID,
                      std::intptr_t context);
    int OnReport(int ev, int par, const WCHAR* name, const void* extra);
    std::string Display(const WCHAR* name) const;
    void ScanFolder(const std::u16string& devicePath, const std::string& display);
    void ScanFile(const std::u16string& devicePath, const std::string& display);

    std::uint32_t flags_;
    HMODULE library_ = nullptr;
    IScanEngine* engine_ = nullptr;
    int nextId_ = 0;
    // The request being scanned: its device name and how the user sees it.
    std::u16string currentDevice_;
    std::string currentDisplay_;
    int files_ = 0;
    int objects_ = 0;
    int detections_ = 0;
    int errors_ = 0;
};
