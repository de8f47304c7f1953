// IAppHost: the operations through which the GUI library, loaded into the service's process,
// reaches the service. A plain table without reference counting; the slot order is fixed.
#pragma once

#include "zep/quarantine/quarantine.h"
#include "zep/store/settings_ids.h"
#include "zep/windows.h"
#include "zep/winuser.h"

// Declared without their headers, since the interface uses them through pointers alone.
struct AntispamEntry;
struct IScanSink;
struct IUpdateCallback;

class IAppHost {
public:
    // The record's type follows from id, and the caller must supply a buffer large enough for it.
    // Callers take 0 as success.
    virtual int GetSetting(SettingsSectionId id, void* record, DWORD* size) = 0;
    virtual int SetSetting(SettingsSectionId id, const void* record) = 0;
    virtual HRESULT AddSpamListEntry(int list, const WCHAR* number, const WCHAR* text) = 0;
    virtual HRESULT RemoveSpamListEntry(int list, const WCHAR* number, const WCHAR* text) = 0;
    virtual HRESULT ReplaceSpamListEntry(int list, const WCHAR* oldNumber, const WCHAR* newNumber,
                                         const WCHAR* oldText, const WCHAR* newText) = 0;
    virtual HRESULT GetFirstSpamListEntry(int list, AntispamEntry* out) = 0;
    virtual HRESULT GetNextSpamListEntry(int list, AntispamEntry* out) = 0;
    // The 7 is not enforced, because the parameter is really a pointer; the caller must provide
    // all seven values.
    virtual int GetScheduleEntry(DWORD id, DWORD entry[7]) = 0;
    virtual int SetScheduleEntry(DWORD id, DWORD period, DWORD flags, DWORD day, DWORD time) = 0;
    virtual HRESULT StartFolderScan(const WCHAR* path, IScanSink* sink) = 0;
    // Keeps its place in the table: without it StartDeviceScan and everything after it would move
    // up a slot, and a library built against this order would call the wrong function.
    virtual HRESULT Reserved() = 0;
    virtual HRESULT StartDeviceScan(IScanSink* sink) = 0;
    virtual HRESULT StartUpdate(IUpdateCallback* callback) = 0;
    virtual HRESULT FindFirstQuarantined(HANDLE* search, QuarantineInfo* out) = 0;
    virtual HRESULT FindNextQuarantined(HANDLE search, QuarantineInfo* out) = 0;
    virtual HRESULT GetQuarantinedInfo(const WCHAR* quarantineFile, QuarantineInfo* out) = 0;
    virtual HRESULT DeleteQuarantined(const WCHAR* quarantineFile) = 0;
    virtual HRESULT EmptyQuarantine() = 0;
    virtual HRESULT RestoreQuarantined(const WCHAR* destination, const WCHAR* quarantineFile) = 0;
    virtual HRESULT ComputeDigest(const void* data, DWORD length, BYTE* out, DWORD outLength) = 0;

protected:
    // Protected and not virtual: nobody can delete the service through this interface, and the
    // destructor takes no slot in the table.
    ~IAppHost() = default;
};
