// The device wipe: Pocket Outlook items, every message of every message store, the documents
// folder and the connection entries, each step chosen by a bit of the anti-theft options.
#include <cstdio>
#include <string_view>

#include "device_wipe.h"
#include "path_buffer.h"
#include "zep/cfgmgr2.h"
#include "zep/debug.h"
#include "zep/fileapi.h"
#include "zep/mapi.h"
#include "zep/objbase.h"
#include "zep/pimstore.h"

namespace zep::service {
namespace {

// Each folder is emptied on its own: one that cannot be opened is skipped and the next is tried.
constexpr int kPoomFolders[] = {olFolderCalendar, olFolderTasks, olFolderContacts, olFolderInfrared,
                                olFolderCities};

// The order matters, because the first folder that cannot be opened ends the work on its store:
// the inbox is reached only after the other four were opened.
constexpr ULONG kMessageFolders[] = {PR_IPM_OUTBOX_ENTRYID, PR_IPM_WASTEBASKET_ENTRYID, PR_IPM_SENTMAIL_ENTRYID,
                                     PR_CE_IPM_DRAFTS_ENTRYID, PR_CE_IPM_INBOX_ENTRYID};

// A nocharacteristic element tells the configuration manager to delete the named group with all
// its entries. Separate documents keep the groups independent, so a failure on one leaves the
// other two to be processed.
constexpr const WCHAR* kNetworkDocuments[] = {
    u"<wap-provisioningdoc><nocharacteristic type=\"CM_ProxyEntries\"/></wap-provisioningdoc>",
    u"<wap-provisioningdoc><nocharacteristic type=\"CM_VPNEntries\"/></wap-provisioningdoc>",
    u"<wap-provisioningdoc><nocharacteristic type=\"CM_WiFiEntries\"/></wap-provisioningdoc>",
};

// The lines of this file that the message wipe's failures name.
constexpr int kLineLogon = 231;
constexpr int kLineStoresTable = 236;
constexpr int kLineOpenStore = 263;
constexpr int kLineFolderId = 271;
constexpr int kLineOpenFolder = 282;

void ReportMapiFailure(HRESULT hr, int line) {
    char text[96];
    std::snprintf(text, sizeof text, "CEMAPI: FAILED(%x)at %s:%d", static_cast<unsigned>(hr), "smskill", line);
    OutputDebugStringA(text);
}

// Takes the pointer by reference and clears it, so a second call does nothing. Null is accepted,
// which lets callers release without first checking whether the call that fills the pointer
// succeeded.
template <class T>
void Release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Empties the message folders of one store in their order; false at the first failure.
bool EmptyStoreFolders(IMsgStore* store) {
    for (ULONG tag : kMessageFolders) {
        LPSPropValue id = nullptr;
        HRESULT hr = HrGetOneProp(store, tag, &id);
        if (FAILED(hr) || !id) {
            ReportMapiFailure(hr, kLineFolderId);
            return false;
        }
        ULONG type = 0;
        IUnknown* object = nullptr;
        hr = store->OpenEntry(id->Value.bin.cb, reinterpret_cast<const ENTRYID*>(id->Value.bin.lpb), nullptr,
                              MAPI_MODIFY, &type, &object);
        // The property was allocated by MAPI and is needed only for OpenEntry. Freeing it before
        // the result is tested covers the failing way out as well.
        MAPIFreeBuffer(id);
        if (FAILED(hr) || !object) {
            ReportMapiFailure(hr, kLineOpenFolder);
            return false;
        }
        // OpenEntry was given no interface id, so it returns the standard interface of the object,
        // which for a folder is IMAPIFolder.
        auto* folder = reinterpret_cast<IMAPIFolder*>(object);
        folder->EmptyFolder(0, nullptr, 0);
        folder->Release();
    }
    return true;
}

// Walks the folder in path (without a trailing separator), deleting below it.
void WalkFolder(zepe::PathBuffer& path, WipeEntryAction action) {
    // One buffer serves the whole recursion, and this length is the way back to the current
    // folder. For "\Docs" it is 5: the buffer becomes "\Docs\*" for the search, is cut to 5, then
    // becomes "\Docs\a.txt" for an entry, and is cut again before the next.
    const std::size_t folderLength = path.Length();
    if (!path.Append(u"\\*")) return;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(path.Text(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        path.Resize(folderLength);
        return;
    }
    do {
        std::u16string_view name(found.cFileName);
        // These two stand for the folder itself and its parent; following them would recurse
        // without end or leave the tree.
        if (name == u"." || name == u"..") continue;
        // If the entry's path cannot be built, the loop ends instead of handing a wrong path to
        // the action.
        if (!path.Resize(folderLength) || !path.Append(u"\\") || !path.Append(name)) break;
        // A link is an entry of its own: what it points to is not this folder's to delete.
        const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
            const std::size_t entryLength = path.Length();
            // The contents go before the folder, since RemoveDirectoryW takes only an empty one.
            WalkFolder(path, action);
            // Cuts the buffer back however the inner walk ended, so that the action below gets the
            // path of the entry itself.
            path.Resize(entryLength);
        }
        action(path.Text(), found.dwFileAttributes);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    path.Resize(folderLength);
}

}  // namespace

// The steps are independent: one that gives up early does not hold back the next. With only the
// documents bit set, DeleteTree alone runs.
void WipeDevice(const AntiTheftSettings& settings, DWORD) {
    const WORD options = settings.options;
    if (options & ANTITHEFT_WIPE_PIM) DeletePoomItems();
    if (options & ANTITHEFT_WIPE_MESSAGES) DeleteAllMessages();
    if (options & ANTITHEFT_WIPE_DOCUMENTS) DeleteTree(kDocumentsFolder, &DeleteEntry);
    if (options & ANTITHEFT_WIPE_CONNECTIONS) DeleteNetworkSettings();
}

void DeletePoomItems() {
    // Each successful initialisation needs its CoUninitialize, so the code below nests its checks
    // instead of returning early, and releases every interface before that call.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    IPOutlookApp* app = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                                   reinterpret_cast<void**>(&app))) &&
        app) {
        if (SUCCEEDED(app->Logon(0))) {
            for (int id : kPoomFolders) {
                IFolder* folder = nullptr;
                if (FAILED(app->GetDefaultFolder(id, &folder)) || !folder) continue;
                IPOutlookItemCollection* items = nullptr;
                int count = 0;
                if (SUCCEEDED(folder->get_Items(&items)) && items && SUCCEEDED(items->get_Count(&count))) {
                    // The collection counts from 1 and closes up after each removal, so the first
                    // item is removed count times. Rising indexes would miss some: of A, B and C,
                    // removing 1 and then 2 takes A and C and leaves B.
                    for (int i = 0; i < count; ++i) items->Remove(1);
                }
                Release(items);
                Release(folder);
            }
            app->Logoff();
        }
        Release(app);
    }
    CoUninitialize();
}

void DeleteAllMessages() {
    IMAPISession* session = nullptr;
    HRESULT hr = MAPILogonEx(0, nullptr, nullptr, 0, &session);
    if (FAILED(hr) || !session) {
        ReportMapiFailure(hr, kLineLogon);
        return;
    }
    IMAPITable* table = nullptr;
    hr = session->GetMsgStoresTable(MAPI_UNICODE, &table);
    if (FAILED(hr) || !table) {
        ReportMapiFailure(hr, kLineStoresTable);
    } else {
        for (;;) {
            SRowSet* rows = nullptr;
            // Each query moves the table's cursor on by the row it returned, so every turn gets
            // the next store, and an empty row set marks the end.
            if (FAILED(table->QueryRows(1, 0, &rows)) || !rows || rows->cRows == 0) {
                FreeProws(rows);
                break;
            }
            const SRow& row = rows->aRow[0];
            // The entry id is expected in the first column. The tag is checked before the value is
            // read as binary, because the value is a union.
            if (row.cValues == 0 || !row.lpProps || row.lpProps[0].ulPropTag != PR_ENTRYID) {
                FreeProws(rows);
                break;
            }
            const SBinary& storeId = row.lpProps[0].Value.bin;
            IMsgStore* store = nullptr;
            hr = session->OpenMsgStore(0, storeId.cb, reinterpret_cast<const ENTRYID*>(storeId.lpb), nullptr, 0,
                                       &store);
            // storeId refers to memory inside the row set, so the rows may be freed only after
            // OpenMsgStore has used it, and storeId must not be touched from here on.
            FreeProws(rows);
            if (FAILED(hr) || !store) {
                ReportMapiFailure(hr, kLineOpenStore);
                break;
            }
            const bool emptied = EmptyStoreFolders(store);
            Release(store);
            if (!emptied) break;
        }
        Release(table);
    }
    session->Logoff(0, 0, 0);
    Release(session);
}

void DeleteNetworkSettings() {
    for (const WCHAR* document : kNetworkDocuments) {
        LPWSTR result = nullptr;
        // On success the result document belongs to the caller, who frees it with delete[].
        if (SUCCEEDED(DMProcessConfigXML(document, CFGFLAG_PROCESS, &result))) delete[] result;
    }
}

void DeleteTree(const WCHAR* folder, WipeEntryAction action) {
    if (!folder || !action) return;
    zepe::PathBuffer path;
    if (!path.Append(folder)) return;
    std::u16string_view text(path.Text(), path.Length());
    // WalkFolder adds its own separator, so "\Docs\" has to become "\Docs" first.
    if (!text.empty() && (text.back() == u'\\' || text.back() == u'/')) path.Resize(path.Length() - 1);
    // The action is called for what lies below the folder, not for the folder itself, which
    // therefore stays.
    WalkFolder(path, action);
}

void DeleteEntry(const WCHAR* path, DWORD attributes) {
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (folder)
        RemoveDirectoryW(path);
    else
        DeleteFileW(path);
}

}  // namespace zep::service
