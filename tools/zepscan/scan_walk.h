// CScanWalk: the files to scan, in walk order. Folders are listed on the host and sorted by
// name as the device sorts them; each file is given by its device path (through a mount of the
// harness's device) and by its host path as the user named it.
//
// Symbolic links met in a walk are not followed and are counted as skipped (with followLinks,
// a link whose target lies inside a folder given on the command line is followed); special
// files (pipes, sockets, devices) are skipped too. A folder whose files would pass the device's
// 259 characters is mounted under a short device name of its own, so that every host file can be
// reached.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "scan_device.h"

struct ScanTarget {
    std::u16string devicePath;  // empty when the entry could not be reached
    std::string display;
    std::string error;  // why it could not be reached
};

class CScanWalk {
public:
    CScanWalk(CScanDevice& device, bool followLinks) : device_(device), followLinks_(followLinks) {}

    // The paths as the user gave them on the command line (a link there is followed), in order.
    void Walk(const std::vector<std::string>& paths);

    const std::vector<ScanTarget>& Targets() const { return targets_; }
    int Skipped() const { return skipped_; }

private:
    void AddRoot(const std::string& path);
    void WalkFolder(const std::string& hostFolder, const std::u16string& deviceFolder, const std::string& display);
    void AddEntry(const std::string& hostFolder, const std::u16string& deviceFolder, const std::string& name,
                  unsigned char type, const std::string& display);
    void AddFile(const std::string& hostFile, const std::string& display);
    void AddError(const std::string& display, const std::string& error) {
        targets_.push_back(ScanTarget{{}, display, error});
    }
    bool InsideRoots(const std::string& real) const;

    CScanDevice& device_;
    bool followLinks_;
    std::vector<std::string> roots_;      // real paths of the folders given
    std::set<std::string> foldersWalked_; // real paths, so that followed links never loop
    std::vector<ScanTarget> targets_;
    int skipped_ = 0;
};
