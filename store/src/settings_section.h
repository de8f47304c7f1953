// One section of the settings store: its record and the critical section that guards it.
// The store calls Serialize, Deserialize, Get, Reset and SetRaw with the section lock held;
// Set takes it itself.
#pragma once

#include <memory>
#include <utility>

#include "section_reader.h"
#include "section_writer.h"
#include "zep/store/settings_ids.h"
#include "zep/sync.h"

// Deserialize results.
inline constexpr int SECTION_RC_OK = 0;
inline constexpr int SECTION_RC_FOREIGN_ID = 1;  // the record is another section's
inline constexpr int SECTION_RC_BAD_RECORD = -20;  // shorter than what it declares
// Serialize result when the room is smaller than the form.
inline constexpr int SECTION_RC_NO_ROOM = -40;

class CSettingsSection {
public:
    explicit CSettingsSection(SettingsSectionId id) : id_(id) { InitializeCriticalSection(&lock_); }
    virtual ~CSettingsSection() { DeleteCriticalSection(&lock_); }
    CSettingsSection(const CSettingsSection&) = delete;
    CSettingsSection& operator=(const CSettingsSection&) = delete;

    // Writes the serialized form into out and sets *room to its length; SECTION_RC_NO_ROOM
    // (nothing usable written) when *room is smaller than the form.
    virtual int Serialize(BYTE* out, DWORD* room) = 0;
    // Reads a serialized form; on any result but SECTION_RC_OK the record is unchanged.
    virtual int Deserialize(const BYTE* in, DWORD length) = 0;
    // Copies the record, values and lock words, out.
    virtual void Get(void* record) = 0;
    virtual void Reset(const WCHAR* programFolder) = 0;
    // Replaces values and lock words.
    virtual void SetRaw(const void* record) = 0;
    // Replaces only the values whose lock word has POLICY_LOCKED clear.
    virtual void Set(const void* record) = 0;

    SettingsSectionId Id() const { return id_; }
    void Lock() { EnterCriticalSection(&lock_); }
    void Unlock() { LeaveCriticalSection(&lock_); }

protected:
    // The lock word read from a form replaces only the low 16 bits of the record's.
    static DWORD StoredLock(DWORD current, WORD stored) {
        return (current & 0xFFFF0000u) | stored;
    }
    // Copies a string field of `width` characters, cut to width - 1 and terminated; the source
    // need not be terminated inside its field.
    static void CopyField(WCHAR* field, const WCHAR* source, DWORD width) {
        DWORD length = 0;
        while (length + 1 < width && source[length] != 0) {
            field[length] = source[length];
            ++length;
        }
        field[length] = 0;
    }

private:
    SettingsSectionId id_;
    CRITICAL_SECTION lock_;
};

class CSectionLock {
public:
    explicit CSectionLock(CSettingsSection& section) : section_(section) { section_.Lock(); }
    ~CSectionLock() { section_.Unlock(); }
    CSectionLock(const CSectionLock&) = delete;
    CSectionLock& operator=(const CSectionLock&) = delete;

private:
    CSettingsSection& section_;
};

// The record of a section of type Record, copied whole by Get and SetRaw. Its form is the
// section's id, then the fields the section writes and reads.
template <class Record>
class CSettingsSectionOf : public CSettingsSection {
public:
    using CSettingsSection::CSettingsSection;

    int Serialize(BYTE* out, DWORD* room) final {
        CSectionWriter writer(out, *room);
        writer.PutU32(Id());
        WriteFields(writer);
        if (!writer.Ok()) return SECTION_RC_NO_ROOM;
        *room = writer.Length();
        return SECTION_RC_OK;
    }

    int Deserialize(const BYTE* in, DWORD length) final {
        CSectionReader reader(in, length);
        if (reader.GetU32() != Id()) return reader.Ok() ? SECTION_RC_FOREIGN_ID : SECTION_RC_BAD_RECORD;
        Record next = record_;
        ReadFields(reader, next);
        if (!reader.Ok()) return SECTION_RC_BAD_RECORD;
        record_ = std::move(next);
        return SECTION_RC_OK;
    }

    void Get(void* record) override { *static_cast<Record*>(record) = record_; }
    void SetRaw(const void* record) override { record_ = *static_cast<const Record*>(record); }

protected:
    virtual void WriteFields(CSectionWriter& writer) const = 0;
    // Reads the fields into next, a copy of the record; a failed reader leaves the record as it
    // was.
    virtual void ReadFields(CSectionReader& reader, Record& next) = 0;

    Record record_{};
};

// One factory for each section, each in the file of its class.
std::unique_ptr<CSettingsSection> MakeScanSection();
std::unique_ptr<CSettingsSection> MakeProtectionSection();
std::unique_ptr<CSettingsSection> MakeUpdateSourceSection();
std::unique_ptr<CSettingsSection> MakeScheduleSection();
std::unique_ptr<CSettingsSection> MakePathsSection();
std::unique_ptr<CSettingsSection> MakeStatusSection();
std::unique_ptr<CSettingsSection> MakeAntiTheftSection();
std::unique_ptr<CSettingsSection> MakeFirewallSection();
