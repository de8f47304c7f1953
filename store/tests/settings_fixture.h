// Shared by the settings tests and the save helper program: two distinct, full settings
// states, and a byte builder for hand-made settings files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zep/engine/scrambler.h"
#include "zep/store/settings_store.h"
#include "zep/testing/host_files.h"
#include "zep/text.h"

namespace store_test {

using Bytes = std::vector<std::uint8_t>;

using zep::testing::ReadHostFile;
using zep::testing::WriteHostFile;

// Appends pieces to one growing byte vector; the appending methods return the builder, so a form
// reads as one chained expression. Numbers keep the host's byte order, as their memory is copied.
// Get returns a reference into the builder, so the bytes of a temporary builder must be copied
// before the full expression ends.
class ByteBuilder {
public:
    ByteBuilder& U16(std::uint16_t v) { return Raw(&v, 2); }
    ByteBuilder& U32(std::uint32_t v) { return Raw(&v, 4); }
    // The text is followed by one 16-bit zero: three characters give 8 bytes and an empty string
    // gives 2.
    ByteBuilder& Wide(std::u16string_view s) {
        Raw(s.data(), s.size() * 2);
        return U16(0);
    }
    ByteBuilder& Zeros(std::size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    ByteBuilder& Raw(const void* data, std::size_t n) {
        auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
        return *this;
    }
    ByteBuilder& Append(const Bytes& more) { return Raw(more.data(), more.size()); }
    // The 36-byte file header.
    ByteBuilder& FileHeader(std::uint32_t version = SETTINGS_FILE_VERSION,
                            const char* signature = SETTINGS_FILE_SIGNATURE) {
        U32(version);
        char sig[SETTINGS_SIGNATURE_BYTES] = {};
        // The zeroed array pads a short signature and the min cuts a long one, so the header keeps
        // its length whatever signature a test passes.
        std::memcpy(sig, signature, std::min(std::strlen(signature), sizeof(sig)));
        return Raw(sig, sizeof(sig));
    }
    ByteBuilder& RecordHeader(std::uint16_t tag, std::uint16_t flags, std::uint32_t length) {
        return U16(tag).U16(flags).U32(length);
    }
    // A section record of the plain form, scrambled as stored, and its end of group.
    ByteBuilder& Group(const Bytes& plain) {
        // ScrambleBytes works in place, so it gets a copy. The running state starts at 0 for each
        // group, which makes a group's stored bytes independent of the groups before it.
        Bytes stored = plain;
        std::uint8_t state = 0;
        ScrambleBytes(stored.data(), static_cast<DWORD>(stored.size()), SCRAMBLE_TO_STORED, state);
        RecordHeader(RECORD_TAG_SECTION, 0, static_cast<std::uint32_t>(stored.size()));
        Append(stored);
        return EndOfGroup();
    }
    ByteBuilder& EndOfGroup() { return RecordHeader(RECORD_TAG_END_OF_GROUP, RECORD_FLAG_INLINE, 0); }
    ByteBuilder& EndOfFile() { return RecordHeader(RECORD_TAG_END_OF_FILE, RECORD_FLAG_INLINE, 0); }
    const Bytes& Get() const { return bytes_; }

private:
    Bytes bytes_;
};

inline void Copy(WCHAR* field, std::size_t width, std::u16string_view text) {
    zep::WideCopy(field, width, text);
}

// Variant 0 and 1 differ in every stored field; the schedule is long so that a save takes
// many writes.
inline void FillVariant(CSettingsStore& store, int variant) {
    const DWORD v = static_cast<DWORD>(variant);
    ScanSettings scan{0x10000u | v, 0x800003u + v};
    // SetRaw is used throughout because it also writes lock words and locked fields. With Set, a
    // field locked by one variant would keep its value when the other is filled in, and the
    // schedule and status would be refused.
    store.SetRaw(SECTION_SCAN, &scan);
    ProtectionState protection{v, 0x105u + v, 0x30000u, 0x20000u + v, 1, static_cast<WORD>(v), 0, 1};
    store.SetRaw(SECTION_PROTECTION, &protection);
    UpdateSourceSettings source{};
    source.sourceLock = static_cast<WORD>(v);
    Copy(source.source, UPDATE_SOURCE_CHARS, variant ? u"https://b.example/bases" : u"http://a.example/");
    store.SetRaw(SECTION_UPDATE_SOURCE, &source);
    ScheduleSettings schedule;
    // 300 entries of 28 bytes after an 8-byte start make a section form of 8408 bytes, below the
    // 365 entries that the record buffer takes. The ids run from 1 to 300 without repeats.
    for (DWORD i = 0; i < 300; ++i)
        schedule.entries.push_back(ScheduleEntry{i + 1, 1700000000u + i * 60 + v, 1, i % 7, (3u << 16) | v, v, 0});
    store.SetRaw(SECTION_SCHEDULE, &schedule);
    PathSettings paths{};
    for (DWORD i = 0; i < PATH_COUNT; ++i) {
        // Locks alternate along the paths and swap between variants: path 0 is unlocked in variant
        // 0 and locked in variant 1, path 1 the reverse.
        paths.paths[i].lock = static_cast<WORD>((i + v) & 1);
        Copy(paths.paths[i].path, SETTINGS_PATH_CHARS,
             zep::WideFormat(u"\\Storage Card\\variant %d\\path number %u", variant, i));
    }
    store.SetRaw(SECTION_PATHS, &paths);
    ProductStatus status{};
    status.lastFullScan = 1600000000u + v;
    store.SetRaw(SECTION_STATUS, &status);
    AntiTheftSettings theft{};
    for (DWORD i = 0; i < ANTITHEFT_DIGEST_BYTES; ++i) theft.codeDigest[i] = static_cast<BYTE>(i * 7 + v);
    theft.simIdLock = 1;
    Copy(theft.simId, ANTITHEFT_SIM_CHARS, variant ? u"250991234567890" : u"310150123456789");
    theft.alarmNumbers[0].lock = static_cast<WORD>(v);
    Copy(theft.alarmNumbers[0].number, ANTITHEFT_NUMBER_CHARS, u"+15551230000");
    Copy(theft.alarmNumbers[1].number, ANTITHEFT_NUMBER_CHARS, variant ? u"+4930123" : u"");
    theft.options = static_cast<WORD>(0x17 + v);
    theft.features = static_cast<WORD>(0x7 - v);
    store.SetRaw(SECTION_ANTITHEFT, &theft);
    FirewallSettings firewall{static_cast<WORD>(v), static_cast<WORD>(2 + v)};
    store.SetRaw(SECTION_FIREWALL, &firewall);
}

}  // namespace store_test
