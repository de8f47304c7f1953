// CScanSession: the object scanner loaded from its library, a report function that only
// reports (no action is ever taken), and the scan of a walk's files on several threads that share
// the one loaded scanner. What each file's scan prints is kept with the file and printed in walk
// order, so the output is the same whatever the number of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scan_walk.h"
#include "zep/engine/scan_object.h"
#include "zep/torvik/iscan_engine.h"
#include "zep/wintypes.h"

class CScanSession {
public:
    explicit CScanSession(std::uint32_t flags) : flags_(flags) {}
    CScanSession(const CScanSession&) = delete;
    CScanSession& operator=(const CScanSession&) = delete;
    ~CScanSession();

    // Loads the scanner library and the bases (a device path). False with a message in *error.
    bool Start(const std::u16string& basesPath, std::string* error);
    // Scans every target on threads threads, printing as it goes.
    void ScanAll(const std::vector<ScanTarget>& targets, int threads);
    void CountError() { ++errors_; }

    int Files() const { return files_; }
    int Objects() const { return objects_; }
    int Detections() const { return detections_; }
    int Errors() const { return errors_; }
    int NotFullyScanned() const { return notFullyScanned_; }

private:
    // What one file's scan found, kept until its turn to be printed.
    struct FileResult {
        const ScanTarget* target = nullptr;
        std::vector<std::pair<bool, std::string>> lines;  // (to stderr, text)
        int objects = 0;
        int detections = 0;
        int errors = 0;
        int notFullyScanned = 0;
        bool done = false;
    };

    static int Report(int ev, int par, const WCHAR* name, const void* extra, int id, int monitorID,
                      std::intptr_t context);
    int OnReport(FileResult& file, int ev, int par, const WCHAR* name, const void* extra);
    static std::string Display(const FileResult& file, const WCHAR* name);
    void ScanOne(std::size_t index);
    void Worker();
    void PrintInOrder(std::size_t count);
    void PrintOne(FileResult& file);

    std::uint32_t flags_;
    HMODULE library_ = nullptr;
    IScanEngine* engine_ = nullptr;

    std::vector<FileResult> results_;
    std::atomic<std::size_t> next_{0};
    std::mutex doneLock_;
    std::condition_variable doneChanged_;
    std::size_t printing_ = 0;  // the file the printer waits for (guarded by doneLock_)

    int files_ = 0;
    int objects_ = 0;
    int detections_ = 0;
    int errors_ = 0;
    int notFullyScanned_ = 0;
};
