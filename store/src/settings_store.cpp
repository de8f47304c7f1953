/*
 * Holds the settings sections in a table indexed by id and moves them between memory and a record
 * file. Get, Set and SetRaw reach one section under that section's lock. Load and Save hold the
 * file lock throughout, since they share the one underlying record file, and take section locks
 * inside it one at a time. Save writes a temporary file and replaces the target only once that
 * file is complete.
 */
#include "zep/store/settings_store.h"

#include <cstring>
#include <string>
#include <vector>

#include "settings_section.h"
#include "zep/engine/scrambler.h"
#include "zep/fileapi.h"

namespace {

// The order of the groups in a saved file, and of ResetAll.
constexpr SettingsSectionId SAVE_ORDER[] = {
    SECTION_SCAN,   SECTION_PROTECTION, SECTION_PATHS,         SECTION_SCHEDULE,
    SECTION_STATUS, SECTION_ANTITHEFT,  SECTION_UPDATE_SOURCE, SECTION_FIREWALL,
};

// Holds the file lock for a scope, so each early return in Load releases it.
class CFileLock {
public:
    explicit CFileLock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
    ~CFileLock() { LeaveCriticalSection(cs_); }
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

private:
    CRITICAL_SECTION* cs_;
};

bool HeaderIsOurs(const SettingsFileHeader& header) {
    return header.version == SETTINGS_FILE_VERSION &&
           std::strncmp(header.signature, SETTINGS_FILE_SIGNATURE, SETTINGS_SIGNATURE_BYTES) == 0;
}

}  // namespace

// Each id in SAVE_ORDER needs a section here, because ResetAll and WriteSections use the result of
// Find without a null test.
CSettingsStore::CSettingsStore() {
    InitializeCriticalSection(&fileLock_);
    sections_[SECTION_SCAN] = MakeScanSection();
    sections_[SECTION_PROTECTION] = MakeProtectionSection();
    sections_[SECTION_UPDATE_SOURCE] = MakeUpdateSourceSection();
    sections_[SECTION_SCHEDULE] = MakeScheduleSection();
    sections_[SECTION_PATHS] = MakePathsSection();
    sections_[SECTION_STATUS] = MakeStatusSection();
    sections_[SECTION_ANTITHEFT] = MakeAntiTheftSection();
    sections_[SECTION_FIREWALL] = MakeFirewallSection();
}

CSettingsStore::~CSettingsStore() {
    CRecordFile::Close();
    DeleteCriticalSection(&fileLock_);
}

// Load passes ids taken from file data, so the bound is tested before the table is indexed. An id
// in range whose slot is empty also gives null.
CSettingsSection* CSettingsStore::Find(DWORD id) {
    return id < SECTION_SLOTS ? sections_[id].get() : nullptr;
}

// Locks are taken one section at a time, so another thread can see some sections reset and others
// not yet.
int CSettingsStore::ResetAll(const WCHAR* programFolder) {
    for (SettingsSectionId id : SAVE_ORDER) {
        CSettingsSection* section = Find(id);
        CSectionLock lock(*section);
        section->Reset(programFolder);
    }
    return 0;
}

int CSettingsStore::Get(SettingsSectionId id, void* record) {
    CSettingsSection* section = Find(id);
    if (!section) return SETTINGS_RC_NO_SECTION;
    CSectionLock lock(*section);
    section->Get(record);
    return 0;
}

int CSettingsStore::Set(SettingsSectionId id, const void* record) {
    // The schedule is written entry by entry with SetRaw, the status only by the service.
    if (id == SECTION_SCHEDULE || id == SECTION_STATUS) return SETTINGS_RC_NO_SECTION;
    // No lock is taken here, because the section's own Set takes it.
    CSettingsSection* section = Find(id);
    if (!section) return SETTINGS_RC_NO_SECTION;
    section->Set(record);
    return 0;
}

int CSettingsStore::SetRaw(SettingsSectionId id, const void* record) {
    CSettingsSection* section = Find(id);
    if (!section) return SETTINGS_RC_NO_SECTION;
    CSectionLock lock(*section);
    section->SetRaw(record);
    return 0;
}

// Returns the length of the form on success, for example 8 for the firewall section, and
// SECTION_RC_NO_ROOM, which is negative, when room is too small.
int CSettingsStore::SerializeSection(SettingsSectionId id, BYTE* out, DWORD room) {
    CSettingsSection* section = Find(id);
    if (!section) return SETTINGS_RC_NO_SECTION;
    CSectionLock lock(*section);
    int rc = section->Serialize(out, &room);
    return rc != SECTION_RC_OK ? rc : static_cast<int>(room);
}

// Sections are updated as their records arrive, and one with no record in the file keeps its
// current values.
int CSettingsStore::Load(const WCHAR* path) {
    CFileLock fileLock(&fileLock_);
    int rc = CRecordFile::Open(path);
    if (rc != ZEP_RC_OK) return rc;
    if (!HeaderIsOurs(Header())) {
        CRecordFile::Close();
        return SETTINGS_RC_FOREIGN_FILE;
    }
    std::vector<BYTE> buffer(SETTINGS_RECORD_BUFFER_BYTES);
    SetBuffer(buffer.data(), static_cast<DWORD>(buffer.size()));
    SetWantedTag(RECORD_TAG_SECTION);
    while (ReadRecord() == ZEP_RC_OK) {
        DWORD length = RecordLength();
        // A record shorter than an id cannot name its section, so it is passed over.
        if (length < sizeof(DWORD)) continue;
        // The state starts at 0 for each record, as in WriteSections, so a record can be read
        // without those before it.
        std::uint8_t state = 0;
        ScrambleBytes(buffer.data(), length, SCRAMBLE_TO_PLAIN, state);
        DWORD id;
        std::memcpy(&id, buffer.data(), sizeof(id));
        CSettingsSection* section = Find(id);
        if (!section) continue;
        CSectionLock lock(*section);
        section->Deserialize(buffer.data(), length);  // a refused record keeps the values
    }
    CRecordFile::Close();
    // The buffer is local to this call, so the record file must not keep a pointer to it.
    SetBuffer(nullptr, 0);
    return 0;
}

// Expects the file to be created and the file lock held, as Save does. It closes the file only on
// success and leaves closing after a failure to Save.
int CSettingsStore::WriteSections() {
    std::vector<BYTE> buffer(SETTINGS_RECORD_BUFFER_BYTES);
    SetBuffer(buffer.data(), static_cast<DWORD>(buffer.size()));
    SetWantedTag(RECORD_TAG_SECTION);
    int rc = ZEP_RC_OK;
    for (SettingsSectionId id : SAVE_ORDER) {
        // Serialize overwrites room with the length written, so the full size is set again for
        // each section.
        DWORD room = static_cast<DWORD>(buffer.size());
        {
            // The section lock covers only the copy into the buffer; scrambling and writing follow
            // without it. Sections are thus captured at slightly different moments.
            CSettingsSection* section = Find(id);
            CSectionLock lock(*section);
            rc = section->Serialize(buffer.data(), &room);
        }
        if (rc != SECTION_RC_OK) break;
        std::uint8_t state = 0;
        ScrambleBytes(buffer.data(), room, SCRAMBLE_TO_STORED, state);
        SetRecordLength(room);
        rc = WriteRecord();
        if (rc != ZEP_RC_OK) break;
    }
    // The result of closing counts as part of the save, so a failure here keeps the temporary file
    // from replacing the target.
    if (rc == ZEP_RC_OK) rc = CRecordFile::Close();
    SetBuffer(nullptr, 0);
    SetRecordLength(0);
    return rc;
}

int CSettingsStore::Save(const WCHAR* path) {
    CFileLock fileLock(&fileLock_);
    const std::u16string temp = ReplacementTempPath(path);

    SettingsFileHeader& header = Header();
    // Load leaves its file's header in the same object, so it is cleared before the new values go
    // in.
    header = SettingsFileHeader{};
    header.version = SETTINGS_FILE_VERSION;
    std::memcpy(header.signature, SETTINGS_FILE_SIGNATURE, sizeof(SETTINGS_FILE_SIGNATURE));

    int rc = Create(temp.c_str());
    if (rc == ZEP_RC_OK) rc = WriteSections();
    if (rc == ZEP_RC_OK && !ReplaceFromTemp(temp.c_str(), path)) rc = SETTINGS_RC_REPLACE_FAILED;
    // After a failure at any step, the temporary file is closed first and then deleted.
    if (rc != ZEP_RC_OK) {
        CRecordFile::Close();
        DeleteFileW(temp.c_str());
    }
    return rc;
}

// The store is built on the first call and lives until the program ends; callers share it and must
// not delete it.
CSettingsStore* GetSettingsStore() {
    static CSettingsStore store;
    return &store;
}
