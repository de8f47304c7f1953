// ExecutableHandler: Windows CE executables for ARM. Gives the object scanner one member,
// "Entry", a window over the code at the entry point (so the executables' signatures meet the
// entry code), and cures one appending virus that leaves the text "*.exe" in its entry code:
// entry point, image size and last section are restored and the appended code is cut off.
#pragma once

#include <cstdint>

#include "zep/torvik/format_handler.h"

// The layout of the headers this handler reads (offsets within each record).
inline constexpr DWORD EXE_DOS_HEADER_BYTES = 64;
inline constexpr DWORD EXE_PE_HEADERS_BYTES = 248;  // signature, file header, optional header
inline constexpr DWORD EXE_SECTION_HEADER_BYTES = 40;
inline constexpr DWORD EXE_ENTRY_WINDOW_BYTES = 8192;
inline constexpr std::uint16_t EXE_MACHINE_ARM = 0x1C0;
inline constexpr std::uint16_t EXE_SUBSYSTEM_WINDOWS_CE_GUI = 9;
inline constexpr std::uint16_t EXE_CHARACTERISTIC_DLL = 0x2000;

class ExecutableHandler : public FormatHandler {
public:
    ExecutableHandler() = default;

    bool Open(IoObject* object) override;
    int Bind(IoObject* object, const WCHAR* tempFolder) override;
    // The Entry window once, then ZEP_RC_NO_MORE_MEMBERS.
    int Next(IoObject** child) override;
    int DeleteLastChild() override { return ZEP_RC_OK; }
    // 0 when cured; ZEP_RC_NO_CURE when the entry code is not the virus's or the file cannot
    // take the cure; ZEP_RC_IO_FAILURE when a read or write transfers nothing.
    int Cure(IoObject* object) override;
    int GetType() override { return type_; }
    void SetType(int type) override { type_ = type; }

    DWORD EntryOffset() const { return entryOffset_; }

private:
    std::uint32_t PeField32(DWORD offset) const;
    std::uint16_t PeField16(DWORD offset) const;
    std::uint64_t LastSectionOffset() const;

    int type_ = HANDLER_TYPE_EXECUTABLE;
    std::uint8_t dosHeader_[EXE_DOS_HEADER_BYTES] = {};
    std::uint8_t peHeaders_[EXE_PE_HEADERS_BYTES] = {};
    std::uint8_t section_[EXE_SECTION_HEADER_BYTES] = {};
    DWORD peOffset_ = 0;  // e_lfanew
    DWORD entryOffset_ = 0;
    std::uint32_t restoredEntry_ = 0;
    bool produced_ = false;
    IoObject* object_ = nullptr;
    WCHAR tempFolder_[HANDLER_TEMP_FOLDER_CHARS + 1] = {};
};
