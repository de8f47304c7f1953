// The object scanner with the suite's own container handlers over test bases, on a device of
// its own: a package or executable written to the device is scanned as the SDK front scans a
// file, and the test reads the verdict, the members walked and the extraction folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "object_scanner.h"
#include "zep/fileapi.h"

// What the fixtures hide where a real file carries its code: a SIS package's embedded file and
// the entry code of an executable.
inline const std::string kSisPayload = "SIS-TEST-PAYLOAD";
inline const std::string kEntryVirus = "ENTRY-TEST-VIRUS";

// Executables ("MZ") are the first file type, so their signatures form group 1; the entry
// signature matches within the first block only, the member signature within the first 1000 bytes.
inline std::string ContainerTestBases() {
    return "type 1 0 4D5A\n"
           "sig Test.SisPayload " + Hex(kSisPayload) + " max=1000\n"
           "sig Test.EntryVirus " + Hex(kEntryVirus) + " group=1 max=100\n";
}

// A member's plain content: filler with the payload well inside it.
inline std::vector<std::uint8_t> InfectedBody() { return ObjectWith(300, 100, kSisPayload); }
inline std::vector<std::uint8_t> CleanBody(char fill = 'c') { return std::vector<std::uint8_t>(300, fill); }

class ContainerScanTest : public EngineTest {
protected:
    void SetUp() override {
        WriteHostFile(device.Host("bases.avc"), BuildBases(ContainerTestBases()));
        scanner = std::make_unique<ObjectScanner>(
            &CReportScript::Callback, script.Context(),
            std::make_unique<SignatureEngine>(&CReportScript::Callback, script.Context()));
        ASSERT_EQ(scanner->LoadBases(u"\\bases.avc"), SCANNER_OK);
        ASSERT_EQ(scanner->SetTempFolder(u"\\Temp\\zeptemp"), SCANNER_OK);
    }

    // Writes bytes as the device file \name and scans it with the archives option.
    CScanObject ScanFile(const std::string& name, const std::vector<std::uint8_t>& bytes,
                         std::uint32_t flags = SCAN_FLAG_ARCHIVES) {
        WriteHostFile(device.Host(name), bytes);
        CScanObject scan = MakeScanRequest();
        zep::WideCopy(scan.name, SCAN_NAME_CHARS, zep::Utf8ToWide("\\" + name));
        scan.flags = flags;
        scan.id = 3;
        script.watched = &scan;
        EXPECT_EQ(scanner->scan_file(&scan), SCANNER_OK);
        script.watched = nullptr;
        return scan;
    }

    std::u16string DetectedName() const {
        const ReportedEvent* detect = script.Last(EVENT_DETECT);
        return detect != nullptr ? detect->name : std::u16string();
    }

    // Everything below the device folder, as host paths relative to it.
    std::vector<std::string> DeviceEntries() const {
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(device.Root())) {
            const std::string relative = std::filesystem::relative(entry.path(), device.Root()).string();
            if (relative.rfind(".", 0) != 0) entries.push_back(relative);  // the layer's own folders
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    // The extraction folder holds nothing once a walk is over.
    bool ExtractionFolderEmpty() const {
        const std::string folder = device.Host("Temp/zeptemp");
        return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
    }

    static std::vector<std::uint8_t> ReadHostFile(const std::string& path) {
        std::vector<std::uint8_t> bytes;
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
            std::fclose(file);
        }
        return bytes;
    }

    std::unique_ptr<ObjectScanner> scanner;
};
