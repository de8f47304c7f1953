// The session's table of message stores: one row, the device's SMS store.
#include <vector>

#include "mapi_object.h"
#include "mapi_props.h"

namespace zep::phone {
namespace {

// The row is built from constants whenever it is queried; the only state is the chosen columns and
// the read position, which moves forward and is not reset by SetColumns.
class CStoresTable final : public CMapiObject<IMAPITable> {
public:
    CStoresTable() : columns_{PR_ENTRYID, PR_DISPLAY_NAME_W} {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return Query(iid, object, {&IID_IMAPITable});
    }

    HRESULT SetColumns(const SPropTagArray* columns, ULONG) override {
        if (columns == nullptr || columns->cValues == 0) return E_INVALIDARG;
        columns_.assign(columns->aulPropTag, columns->aulPropTag + columns->cValues);
        return S_OK;
    }

    HRESULT QueryRows(LONG rowCount, ULONG, SRowSet** rows) override {
        if (rows == nullptr || rowCount <= 0) return E_INVALIDARG;
        *rows = nullptr;
        const ULONG left = kRowCount - position_;
        // position_ stays between 0 and 1, so left cannot wrap. Asking for 10 rows takes 1 at
        // position 0 and 0 after that.
        const ULONG taken = static_cast<ULONG>(rowCount) < left ? static_cast<ULONG>(rowCount) : left;
        LPVOID block = nullptr;
        // The set type already holds one row, so only taken - 1 more are added; the test keeps 0
        // from wrapping.
        if (FAILED(MAPIAllocateBuffer(sizeof(SRowSet) + sizeof(SRow) * (taken ? taken - 1 : 0), &block)))
            return E_OUTOFMEMORY;
        auto* set = static_cast<SRowSet*>(block);
        std::vector<ULONG> tags(columns_);
        std::vector<BYTE> asked(sizeof(SPropTagArray) + sizeof(ULONG) * tags.size());
        auto* columns = reinterpret_cast<SPropTagArray*>(asked.data());
        columns->cValues = static_cast<ULONG>(tags.size());
        for (std::size_t i = 0; i < tags.size(); ++i) columns->aulPropTag[i] = tags[i];
        for (ULONG i = 0; i < taken; ++i) {
            CPropSet row;
            row.AddBinary(PR_ENTRYID, SmsStoreEntryId());
            row.AddText(PR_DISPLAY_NAME_W, kSmsStoreName);
            row.AddLong(PR_OBJECT_TYPE, MAPI_STORE);
            SRow& out = set->aRow[i];
            // A column the row lacks comes back as a warning, which FAILED lets through, so an
            // unknown column does not fail the query.
            if (FAILED(row.Answer(columns, &out.cValues, &out.lpProps))) {
                FreeProws(set);
                return E_OUTOFMEMORY;
            }
            set->cRows = i + 1;
        }
        // Moved only once the rows are complete, so a call that ran out of memory can be repeated
        // for the same rows.
        position_ += taken;
        *rows = set;
        return S_OK;
    }

private:
    static constexpr ULONG kRowCount = 1;
    std::vector<ULONG> columns_;
    ULONG position_ = 0;
};

}  // namespace

HRESULT CreateStoresTable(IMAPITable** table) {
    *table = new (std::nothrow) CStoresTable;
    return *table ? S_OK : E_OUTOFMEMORY;
}

}  // namespace zep::phone
