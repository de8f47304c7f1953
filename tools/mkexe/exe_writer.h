// Writes Windows CE executables for tests, fuzz seeds and benchmarks: a DOS header, PE headers
// (ARM, Windows CE graphical subsystem by default) and sections, and infects one with a model of
// the appending virus that the engine cures: code added to the last section, the entry point
// moved to it, the original entry point's distance kept at 0xCC of that code and the text
// "*.exe" at 0xC0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ExeSectionSpec {
    std::string name;
    std::uint32_t virtualSize = 0x1000;
    std::vector<std::uint8_t> raw;  // padded to the file alignment
};

struct ExeSpec {
    std::uint16_t machine = 0x1C0;         // ARM
    std::uint16_t subsystem = 9;           // Windows CE graphical
    std::uint16_t characteristics = 0x010F;  // an executable image (0x2000 makes it a DLL)
    std::uint32_t entryPoint = 0x1000;     // relative address; 0x1000 is the first section's
    std::uint32_t sectionAlignment = 0x1000;
    std::uint32_t fileAlignment = 0x200;
    std::vector<ExeSectionSpec> sections;  // placed at 0x1000, 0x2000 ...
};

// The layout constants the tests need.
inline constexpr std::uint32_t EXE_WRITER_PE_OFFSET = 0x80;
inline constexpr std::uint32_t EXE_WRITER_VIRUS_BYTES = 0x600;
inline constexpr std::uint32_t EXE_WRITER_INFECTION_MARK = 0x21584521;  // Win32VersionValue

std::vector<std::uint8_t> BuildExe(const ExeSpec& spec);

// A clean executable of two sections whose code at the entry point is entryCode.
ExeSpec SampleExeSpec(const std::vector<std::uint8_t>& entryCode);

// Appends the virus, carrying body at its start (its own code, where a signature finds it), to
// a file built by BuildExe: the last section grows by 0x600 bytes, the entry point moves there,
// Win32VersionValue takes the infection mark and SizeOfImage is left unaligned.
std::vector<std::uint8_t> InfectExe(const std::vector<std::uint8_t>& clean, const std::vector<std::uint8_t>& body,
                                    bool withMarker = true);
