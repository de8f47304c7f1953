// A message store of one message and one folder for the rule client tests, so that each path of
// ProcessMessage can be driven: the message's properties, the failures of opening the message or
// the folder, and of deleting.
#pragma once

#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "zep/mapi.h"

namespace antispam_test {

// Counts references but never deletes, so the fakes can be plain members of the store and of the
// test fixture. The count starts at 0, not at 1 as for a created COM object, so a balanced client
// brings Refs() back to 0. One Release too many wraps the unsigned count to its maximum, which a
// check for 0 also catches.
template <class Interface>
class CCounted : public Interface {
public:
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    ULONG Refs() const { return refs_; }

private:
    std::atomic<ULONG> refs_{0};
};

class CFakeMessage final : public CCounted<IMessage> {
public:
    std::optional<std::u16string> subject;
    std::optional<std::u16string> sender;

    // Reads the first tag alone, and any tag but PR_SUBJECT_W is answered with the sender. The
    // property and its text share one MAPI buffer, so the caller frees both with a single call.
    HRESULT GetProps(const SPropTagArray* tags, ULONG, ULONG* count, LPSPropValue* props) override {
        const ULONG tag = tags->aulPropTag[0];
        const std::optional<std::u16string>& value = tag == PR_SUBJECT_W ? subject : sender;
        // The terminator is counted: "hi" takes (2 + 1) * 2 = 6 bytes, while an absent value adds
        // none.
        const std::size_t textBytes = value ? (value->size() + 1) * sizeof(WCHAR) : 0;
        void* buffer = nullptr;
        if (MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) + textBytes), &buffer) != S_OK)
            return E_OUTOFMEMORY;
        auto* prop = static_cast<SPropValue*>(buffer);
        *count = 1;
        *props = prop;
        // An absent property is a warning, not a failure: FAILED() is false for the result, and
        // the caller finds the error only by looking at the property's tag.
        if (!value) {
            prop->ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
            prop->Value.err = MAPI_E_NOT_FOUND;
            return MAPI_W_ERRORS_RETURNED;
        }
        prop->ulPropTag = tag;
        prop->Value.lpszW = reinterpret_cast<LPWSTR>(prop + 1);
        std::memcpy(prop->Value.lpszW, value->c_str(), textBytes);
        return S_OK;
    }
};

class CFakeFolder final : public CCounted<IMAPIFolder> {
public:
    HRESULT deleteResult = S_OK;
    int deletes = 0;
    std::string deletedEntry;

    HRESULT GetProps(const SPropTagArray*, ULONG, ULONG*, LPSPropValue*) override { return E_NOTIMPL; }
    HRESULT EmptyFolder(ULONG, void*, ULONG) override { return E_NOTIMPL; }  // the client never empties
    HRESULT DeleteMessages(const ENTRYLIST* messages, ULONG, void*, ULONG) override {
        // Counted before the result is chosen, so a delete made to fail still shows as an attempt.
        ++deletes;
        if (messages->cValues == 1)
            deletedEntry.assign(reinterpret_cast<const char*>(messages->lpbin[0].lpb), messages->lpbin[0].cb);
        return deleteResult;
    }
};

// Entry ids are the texts "message" and "folder".
class CFakeStore final : public CCounted<IMsgStore> {
public:
    CFakeMessage message;
    CFakeFolder folder;
    HRESULT openMessageResult = S_OK;
    HRESULT openFolderResult = S_OK;

    HRESULT GetProps(const SPropTagArray*, ULONG, ULONG*, LPSPropValue*) override { return E_NOTIMPL; }
    HRESULT OpenEntry(ULONG cb, const ENTRYID* id, const IID*, ULONG, ULONG* type, IUnknown** object) override {
        *object = nullptr;
        // The id is compared by its byte count, so callers pass 7 for "message" and 6 for
        // "folder", without a terminator.
        const std::string name(reinterpret_cast<const char*>(id), cb);
        if (name == "message") {
            if (FAILED(openMessageResult)) return openMessageResult;
            *type = MAPI_MESSAGE;
            // The reference is the caller's to release. The failure paths above return before it
            // is taken, leaving the object null and the count unchanged.
            message.AddRef();
            *object = &message;
            return S_OK;
        }
        if (name == "folder") {
            if (FAILED(openFolderResult)) return openFolderResult;
            *type = MAPI_FOLDER;
            folder.AddRef();
            *object = &folder;
            return S_OK;
        }
        return MAPI_E_INVALID_ENTRYID;
    }
};

}  // namespace antispam_test
