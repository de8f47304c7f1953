// Signature engines over bases built in-process, on a device of their own, and scan records.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bases_fixture.h"
#include "report_script.h"
#include "signature_engine.h"
#include "zep/testing/temp_device.h"

// Text as the hexadecimal digits of a mkbases description.
inline std::string Hex(const std::string& bytes) { return BasesHex(bytes); }

inline void WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

class EngineTest : public ::testing::Test {
protected:
    // Loads the bases of a description into a new engine that reports to script.
    std::unique_ptr<SignatureEngine> Engine(const std::string& description) {
        WriteHostFile(device.Host("bases.avc"), BuildBases(description));
        auto engine = std::make_unique<SignatureEngine>(&CReportScript::Callback, script.Context());
        EXPECT_EQ(engine->ReadBases(u"\\bases.avc"), SIGNATURE_OK);
        return engine;
    }

    static CScanObject Request(std::uint32_t flags = 0) {
        CScanObject scan = MakeScanRequest();
        scan.id = 77;
        scan.monitorID = SCAN_MONITOR_FILE;
        scan.flags = flags;
        scan.depth = 1;  // as the object scanner has it while the top object is scanned
        return scan;
    }

    // The names of the objects reported started, in order.
    std::vector<std::u16string> StartedNames() const {
        std::vector<std::u16string> names;
        for (const auto& e : script.events)
            if (e.ev == EVENT_OBJECT_START) names.push_back(e.name);
        return names;
    }

    zep::testing::TempDevice device;
    CReportScript script;
};

// size bytes of filler with text written at offset.
inline std::vector<std::uint8_t> ObjectWith(std::size_t size, std::size_t offset, const std::string& text,
                                            std::uint8_t fill = '.') {
    std::vector<std::uint8_t> bytes(size, fill);
    for (std::size_t i = 0; i < text.size() && offset + i < size; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(text[i]);
    return bytes;
}

// A memory object named like a file.
class CNamedMemory : public MemoryIoObject {
public:
    explicit CNamedMemory(std::vector<std::uint8_t>& bytes, const WCHAR* name = u"\\obj.bin")
        : MemoryIoObject(bytes.data(), static_cast<DWORD>(bytes.size())) {
        SetName(name);
    }
};
