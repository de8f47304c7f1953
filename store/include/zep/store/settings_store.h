// The process-wide settings store: eight sections, each a record with its own lock, kept in
// settings.dat. Each deliverable that links the store has its own.
#pragma once

#include <memory>

#include "zep/engine/file_replace.h"
#include "zep/store/record_file.h"
#include "zep/store/settings_records.h"
#include "zep/sync.h"

class CSettingsSection;

inline constexpr DWORD SETTINGS_RECORD_BUFFER_BYTES = 10240;
inline constexpr int SETTINGS_RC_NO_SECTION = -1;
inline constexpr int SETTINGS_RC_FOREIGN_FILE = 2;  // another version or signature
inline constexpr int SETTINGS_RC_REPLACE_FAILED = ZEP_RC_IO_FAILURE;
inline constexpr const WCHAR* SETTINGS_TEMP_SUFFIX = REPLACE_TEMP_SUFFIX;

class CSettingsStore : public CRecordFile {
public:
    CSettingsStore();
    ~CSettingsStore() override;

    // Overlays what the file holds on the sections: 0 (also when the file ends early or is
    // damaged part way: what was read stays); -1 when there is no file; 2 for a file of
    // another version or signature, which is left as it is.
    virtual int Load(const WCHAR* path);
    // Writes every section into "<path>.tmp" beside the file, makes it durable and then
    // replaces the file with it in one step, so that the file is always either the old or
    // the new one. 0; the failure of creating the temporary file; -40 when a section does
    // not fit the record buffer; -23 when a write or the flush fails; -19 when the file
    // cannot be replaced. On failure the old file stays and the temporary file is removed.
    // Saves and loads of one store are serialised.
    virtual int Save(const WCHAR* path);
    // Copies a section's record, values and lock words: 0, or -1 for an id without a section.
    // record must be of the section's type.
    virtual int Get(SettingsSectionId id, void* record);
    // Writes the values whose lock words have POLICY_LOCKED clear; lock words are kept.
    // 0, or -1 for the schedule, the status and every id without a section.
    virtual int Set(SettingsSectionId id, const void* record);

    // Every section back to its defaults, in the order 0, 1, 5, 4, 7, 9, 3, 10; 0.
    int ResetAll(const WCHAR* programFolder);
    // Replaces values and lock words: 0, or -1 for an id without a section.
    int SetRaw(SettingsSectionId id, const void* record);
    // The section's serialized form into out (room bytes): its length, or a negative result
    // (-1 no such section, -40 no room). For tools and tests.
    int SerializeSection(SettingsSectionId id, BYTE* out, DWORD room);

private:
    CSettingsSection* Find(DWORD id);
    int WriteSections();

    static constexpr DWORD SECTION_SLOTS = SECTION_FIREWALL + 1;
    std::unique_ptr<CSettingsSection> sections_[SECTION_SLOTS];
    CRITICAL_SECTION fileLock_;
};

// The process-wide store, created (not reset, not loaded) on the first call.
CSettingsStore* GetSettingsStore();
