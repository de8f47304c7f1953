#include "exe_handler.h"

#include <cstring>
#include <new>

#include "child_name.h"
#include "container_bytes.h"
#include "zep/text.h"

namespace {

// Offsets within the PE headers (signature, file header at 4, optional header at 24).
constexpr DWORD kPeSignature = 0;
constexpr DWORD kMachine = 4;
constexpr DWORD kNumberOfSections = 6;
constexpr DWORD kCharacteristics = 22;
constexpr DWORD kAddressOfEntryPoint = 40;
constexpr DWORD kSectionAlignment = 56;
constexpr DWORD kWin32VersionValue = 76;
constexpr DWORD kSizeOfImage = 80;
constexpr DWORD kSubsystem = 92;
// Offsets within a section header.
constexpr DWORD kVirtualSize = 8;
constexpr DWORD kVirtualAddress = 12;
constexpr DWORD kSizeOfRawData = 16;
constexpr DWORD kPointerToRawData = 20;

constexpr std::uint16_t kDosMagic = 0x5A4D;  // "MZ"
constexpr std::uint32_t kPeMagic = 0x00004550;  // "PE\0\0"
constexpr DWORD kLfanewOffset = 0x3C;

// The appending virus: its entry code carries L"*.exe" at 0xC0 and the distance back to the
// original entry point at 0xCC; it grew the last section by 0x600 bytes.
constexpr DWORD kCureProbeBytes = 512;
constexpr DWORD kMarkerOffset = 0xC0;
constexpr std::uint8_t kMarker[12] = {0x2A, 0, 0x2E, 0, 0x65, 0, 0x78, 0, 0x65, 0, 0, 0};
constexpr DWORD kRestoredEntryOffset = 0xCC;
constexpr std::uint32_t kAppendedSectionBytes = 0x600;

int WriteWhole(IoObject& object, DWORD offset, const void* buffer, DWORD length) {
    DWORD count = 0;
    const int rc = object.WriteAt(offset, buffer, length, &count);
    if (rc != ZEP_RC_OK || count == 0) return ZEP_RC_IO_FAILURE;
    return count == length ? ZEP_RC_OK : ZEP_RC_SHORT_WRITE;
}

void StoreLe32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

std::uint32_t ExecutableHandler::PeField32(DWORD offset) const { return Le32(peHeaders_ + offset); }
std::uint16_t ExecutableHandler::PeField16(DWORD offset) const { return Le16(peHeaders_ + offset); }

std::uint64_t ExecutableHandler::LastSectionOffset() const {
    // Only called with at least one section.
    return std::uint64_t{peOffset_} + EXE_PE_HEADERS_BYTES +
           std::uint64_t{EXE_SECTION_HEADER_BYTES} * (PeField16(kNumberOfSections) - 1u);
}

bool ExecutableHandler::Open(IoObject* object) {
    if (object == nullptr) return false;
    // A short read leaves fields unread: such a file is no executable.
    if (!ReadExactly(*object, 0, dosHeader_, EXE_DOS_HEADER_BYTES)) return false;
    if (Le16(dosHeader_) != kDosMagic) return false;
    peOffset_ = Le32(dosHeader_ + kLfanewOffset);
    if (peOffset_ == 0) return false;
    if (!ReadExactly(*object, peOffset_, peHeaders_, EXE_PE_HEADERS_BYTES)) return false;
    if (PeField32(kPeSignature) != kPeMagic || PeField16(kMachine) != EXE_MACHINE_ARM ||
        PeField16(kSubsystem) != EXE_SUBSYSTEM_WINDOWS_CE_GUI ||
        (PeField16(kCharacteristics) & EXE_CHARACTERISTIC_DLL) != 0)
        return false;
    const std::uint32_t entry = PeField32(kAddressOfEntryPoint);
    if (entry == 0) return false;

    entryOffset_ = entry;  // an entry point in no section is taken as a file offset
    const std::uint64_t table = std::uint64_t{peOffset_} + EXE_PE_HEADERS_BYTES;
    const unsigned sections = PeField16(kNumberOfSections);
    for (unsigned i = 0; i < sections; ++i) {
        if (!ReadExactly(*object, table + std::uint64_t{EXE_SECTION_HEADER_BYTES} * i, section_,
                       EXE_SECTION_HEADER_BYTES))
            return false;
        const std::uint32_t address = Le32(section_ + kVirtualAddress);
        if (entry < address) continue;
        const std::uint32_t into = entry - address;
        if (into < Le32(section_ + kVirtualSize) && into < Le32(section_ + kSizeOfRawData)) {
            entryOffset_ = into + Le32(section_ + kPointerToRawData);
            break;
        }
    }
    return true;
}

int ExecutableHandler::Bind(IoObject* object, const WCHAR* tempFolder) {
    if (object == nullptr || tempFolder == nullptr || tempFolder[0] == 0) return ZEP_RC_BAD_ARGUMENT;
    if (zep::WideLengthBounded(tempFolder, HANDLER_TEMP_FOLDER_CHARS + 1) > HANDLER_TEMP_FOLDER_CHARS)
        return ZEP_RC_BUFFER_TOO_SMALL;
    object_ = object;
    zep::WideCopy(tempFolder_, HANDLER_TEMP_FOLDER_CHARS + 1, tempFolder);
    produced_ = false;
    return ZEP_RC_OK;
}

int ExecutableHandler::Next(IoObject** child) {
    if (child == nullptr || object_ == nullptr) return ZEP_RC_BAD_ARGUMENT;
    *child = nullptr;
    if (produced_) return ZEP_RC_NO_MORE_MEMBERS;
    auto* entry = new (std::nothrow) WindowIoObject(object_, entryOffset_, EXE_ENTRY_WINDOW_BYTES);
    if (entry == nullptr) return ZEP_RC_NO_MEMORY;
    WCHAR container[IO_NAME_CHARS] = {};
    if (object_->GetName(container, IO_NAME_CHARS) != ZEP_RC_OK) container[0] = 0;
    WCHAR name[IO_NAME_CHARS];
    ComposeChildName(container, u"Entry", name);
    entry->SetName(name);
    produced_ = true;
    *child = entry;
    return ZEP_RC_OK;
}

int ExecutableHandler::Cure(IoObject* object) {
    if (object == nullptr || object_ == nullptr) return ZEP_RC_BAD_ARGUMENT;
    std::uint8_t probe[kCureProbeBytes] = {};
    if (ReadUpTo(*object_, entryOffset_, probe, kCureProbeBytes) < kMarkerOffset + sizeof(kMarker) ||
        std::memcmp(probe + kMarkerOffset, kMarker, sizeof(kMarker)) != 0)
        return ZEP_RC_NO_CURE;

    std::uint8_t word[4] = {};
    if (!ReadExactly(*object_, std::uint64_t{entryOffset_} + kRestoredEntryOffset, word, sizeof(word)))
        return ZEP_RC_IO_FAILURE;
    restoredEntry_ = Le32(word);

    // Everything the cure rewrites is checked before the first write, so that a file it cannot
    // restore is left as it was: no section to shrink, an alignment that rounds to nonsense, or
    // a last section smaller than the code the virus appended.
    const std::uint32_t alignment = PeField32(kSectionAlignment);
    if (PeField16(kNumberOfSections) == 0 || !IsPowerOfTwo(alignment)) return ZEP_RC_NO_CURE;
    const std::uint64_t sectionOffset = LastSectionOffset();
    if (!ReadExactly(*object_, sectionOffset, section_, EXE_SECTION_HEADER_BYTES)) return ZEP_RC_IO_FAILURE;
    const std::uint32_t rawSize = Le32(section_ + kSizeOfRawData);
    if (rawSize < kAppendedSectionBytes) return ZEP_RC_NO_CURE;

    // The restored headers are made in copies and kept only once both are written: a cure that
    // failed and is tried again starts from the headers as read, not from half-restored ones.
    std::uint8_t restored[EXE_PE_HEADERS_BYTES];
    std::memcpy(restored, peHeaders_, sizeof(restored));
    StoreLe32(restored + kSizeOfImage, (PeField32(kSizeOfImage) + alignment - 1) & ~(alignment - 1));
    StoreLe32(restored + kWin32VersionValue, 0);
    StoreLe32(restored + kAddressOfEntryPoint, PeField32(kAddressOfEntryPoint) + restoredEntry_ + 8);
    int rc = WriteWhole(*object, peOffset_, restored, EXE_PE_HEADERS_BYTES);
    if (rc != ZEP_RC_OK) return rc;

    std::uint8_t lastSection[EXE_SECTION_HEADER_BYTES];
    std::memcpy(lastSection, section_, sizeof(lastSection));
    StoreLe32(lastSection + kSizeOfRawData, rawSize - kAppendedSectionBytes);
    rc = WriteWhole(*object, static_cast<DWORD>(sectionOffset), lastSection, EXE_SECTION_HEADER_BYTES);
    if (rc != ZEP_RC_OK) return rc;
    std::memcpy(peHeaders_, restored, sizeof(restored));
    std::memcpy(section_, lastSection, sizeof(lastSection));
    return object->SetSize(entryOffset_);
}
