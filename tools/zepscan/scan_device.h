// CScanDevice: a temporary device for one run of the harness. The host folders to scan are
// mounted into it (its mounts file), so that every file is reached through the device layer as
// on the handheld; the device folder itself lies outside all of them and is removed at the end.
#pragma once

#include <string>
#include <vector>

class CScanDevice {
public:
    CScanDevice() = default;
    CScanDevice(const CScanDevice&) = delete;
    CScanDevice& operator=(const CScanDevice&) = delete;
    ~CScanDevice();

    // Mounts host folder (a real path) as a device folder of its own; returns its device path,
    // empty for a folder whose path holds a line break (no mount can name it).
    std::u16string Mount(const std::string& hostFolder);
    // Creates the device folder outside every mounted folder, writes the mounts and makes this
    // process use the device. False with a message in *error.
    bool Create(std::string* error);

private:
    struct MountEntry {
        std::u16string devicePath;
        std::string hostFolder;
    };
    std::vector<MountEntry> mounts_;
    std::string root_;
};
