/*
 * Moves a whole list between a CSpamListStore and its file in the store's folder. LoadList empties
 * the store and reads record by record: a header, the number and the text where present, then the
 * expiry. SaveList lays out the records in the same order in one buffer, scrambles it, writes it
 * to a temporary file and puts that in the list's place, so a failed write leaves the old list
 * alone. Both directions use the scramble state kept in the store and start it at 0, so the bytes
 * have to pass through in file order without gaps.
 */
#include "spam_list_file.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "zep/engine/file_replace.h"
#include "zep/engine/io_object.h"
#include "zep/engine/scrambler.h"
#include "zep/fileapi.h"
#include "zep/text.h"
#include "zep/timeapi.h"

namespace {

std::u16string ListPath(const CSpamListStore& store, bool isBlack) {
    std::u16string path = store.Folder();
    path += isBlack ? BLACK_LIST_FILE : WHITE_LIST_FILE;
    return path;
}

// Reads and unscrambles the file sequentially, one stream from offset 0.
class CListReader {
public:
    CListReader(FileIoObject& file, std::uint8_t& state) : file_(file), state_(state) {}

    // 0; LIST_RC_SHORT_READ when the file ends first; LIST_RC_READ_FAILED.
    int Read(void* buffer, DWORD length) {
        DWORD got = 0;
        const int rc = file_.ReadAt(offset_, buffer, length, &got);
        if (rc == ZEP_RC_END_OF_OBJECT) return LIST_RC_SHORT_READ;
        if (rc != ZEP_RC_OK) return LIST_RC_READ_FAILED;
        offset_ += got;
        // The end of the file can show as a code or as a short count, and both give the same
        // result. The partial bytes are not unscrambled.
        if (got < length) return LIST_RC_SHORT_READ;
        ScrambleBytes(buffer, length, SCRAMBLE_TO_PLAIN, state_);
        return 0;
    }
    DWORD Offset() const { return offset_; }

private:
    FileIoObject& file_;
    std::uint8_t& state_;
    DWORD offset_ = 0;
};

// A string of the record: length elements into a fresh buffer with a terminator after them.
int ReadString(CListReader& reader, std::vector<WCHAR>& to, DWORD length) {
    try {
        // An absent string gets a buffer of one element holding just the 0, so its data pointer is
        // not null.
        to.assign(length + 1, 0);
    } catch (const std::bad_alloc&) {
        return LIST_RC_BAD_STRING;
    }
    if (length > 0 && reader.Read(to.data(), length * sizeof(WCHAR)) != 0) return LIST_RC_BAD_STRING;
    to[length] = 0;
    return 0;
}

int ReadRecords(CSpamListStore& store, FileIoObject& file, bool dropExpired) {
    DWORD size = 0;
    if (file.GetSize(&size) != ZEP_RC_OK) return LIST_RC_READ_FAILED;
    // Taken once, so that the records are all measured against the same moment.
    const DWORD now = GetTimeSeconds();
    CListReader reader(file, store.ScrambleState());
    // An empty file gives an empty list and 0. Leftover bytes shorter than a header end the load
    // with LIST_RC_SHORT_READ.
    while (reader.Offset() < size) {
        AntispamListRecordHeader header;
        if (int rc = reader.Read(&header, sizeof(header)); rc != 0) return rc;
        SpamListNode node;
        node.typeMask = std::min(header.typeMask, LIST_TYPE_MASK_MAX);
        // The low seven bits say which strings are present. The pattern bit is kept apart in the
        // node, and FormatRecords joins the two again.
        node.presence = header.flags & 0x7F;
        node.isPattern = (header.flags & LIST_FLAG_PATTERN) != 0;
        const DWORD numberLength = std::min<DWORD>(header.numberLength, SPAM_STRING_ELEMENTS);
        const DWORD textLength = std::min<DWORD>(header.textLength, SPAM_STRING_ELEMENTS);
        // Without its presence bit a string has no characters in the file, whatever length the
        // header states. Reading some anyway would shift everything after them.
        node.numberLength = (node.presence & SPAM_HAS_NUMBER) ? numberLength : 0;
        node.textLength = (node.presence & SPAM_HAS_TEXT) ? textLength : 0;
        if (int rc = ReadString(reader, node.number, node.numberLength); rc != 0) return rc;
        if (int rc = ReadString(reader, node.text, node.textLength); rc != 0) return rc;
        if (int rc = reader.Read(&node.expiry, sizeof(node.expiry)); rc != 0) return rc;
        // An expired record is dropped only after it was read to its end, because both the offset
        // and the scramble state must move past it. With now at 1000, an expiry of 1000 is dropped
        // and 1001 is kept.
        if (dropExpired && now >= node.expiry) continue;
        try {
            store.AppendLoaded(std::move(node));
        } catch (const std::bad_alloc&) {
            return LIST_RC_BAD_STRING;
        }
    }
    return 0;
}

void Append(std::vector<BYTE>& bytes, const void* data, std::size_t length) {
    const auto* p = static_cast<const BYTE*>(data);
    bytes.insert(bytes.end(), p, p + length);
}

// The plain form of every record that is to be kept, in order.
int FormatRecords(const CSpamListStore& store, std::vector<BYTE>& bytes) {
    const DWORD now = GetTimeSeconds();
    for (const SpamListNode& node : store.List()) {
        // Expired nodes are left out of the file but stay in the store.
        if (store.DropExpired() && now >= node.expiry) continue;
        const bool hasNumber = (node.presence & SPAM_HAS_NUMBER) != 0;
        const bool hasText = (node.presence & SPAM_HAS_TEXT) != 0;
        // A string marked present but empty fails the whole save, before the list file is touched.
        if ((hasNumber && node.numberLength == 0) || (hasText && node.textLength == 0))
            return LIST_RC_EMPTY_STRING;
        AntispamListRecordHeader header{};
        header.typeMask = std::min(node.typeMask, LIST_TYPE_MASK_MAX);
        header.flags = static_cast<BYTE>(node.presence | (node.isPattern ? LIST_FLAG_PATTERN : 0));
        header.numberLength = static_cast<BYTE>(node.numberLength);
        header.textLength = static_cast<BYTE>(node.textLength);
        Append(bytes, &header, sizeof(header));
        // A counted length of 6 writes 12 bytes. An absent string writes none, which is what
        // ReadRecords expects.
        if (hasNumber) Append(bytes, node.number.data(), node.numberLength * sizeof(WCHAR));
        if (hasText) Append(bytes, node.text.data(), node.textLength * sizeof(WCHAR));
        Append(bytes, &node.expiry, sizeof(node.expiry));
    }
    return 0;
}

int WriteAll(FileIoObject& file, const std::vector<BYTE>& bytes) {
    DWORD done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const DWORD left = static_cast<DWORD>(bytes.size()) - done;
        // A write may take fewer bytes than asked, and the loop goes on from there. One that takes
        // none counts as a failure, since the loop would otherwise never end.
        if (file.WriteAt(done, bytes.data() + done, left, &wrote) != ZEP_RC_OK || wrote == 0)
            return LIST_RC_WRITE_FAILED;
        done += wrote;
    }
    // Flushed before SaveList swaps the files, so that the list is not replaced by data still
    // waiting in a cache.
    return FlushFileBuffers(file.Handle()) ? 0 : LIST_RC_WRITE_FAILED;
}

}  // namespace

DWORD GetTimeSeconds() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    FILETIME ft;
    SystemTimeToFileTime(&now, &ft);
    // FILETIME counts units of 100 nanoseconds, so 25000000 of them give 2 seconds. The cast keeps
    // the low 32 bits, the form in which expiry values are held, so the two compare directly.
    return static_cast<DWORD>(zep::FileTimeToU64(ft) / 10000000ull);
}

bool EnsureFolderExists(const WCHAR* path) {
    if (path == nullptr) return false;
    std::u16string folder = path;
    // One trailing separator is taken off: "\Lists\" becomes "\Lists", and "\" becomes empty and
    // needs no creating.
    if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) {
        folder.pop_back();
        if (folder.empty()) return true;  // the root
    }
    return CreateIfNeeded(folder.c_str());
}

int LoadList(CSpamListStore& store, bool isBlack, bool dropExpired) {
    store.RemoveAll();
    store.ScrambleState() = 0;
    // Set after RemoveAll, which clears it. FormatRecords reads it again at the next save.
    store.SetDropExpired(dropExpired);
    const std::u16string path = ListPath(store, isBlack);
    FileIoObject file;
    const int opened = file.Open(path.c_str(), GENERIC_READ, OPEN_EXISTING);
    // A missing file or folder is an empty list, not an error: SaveList itself deletes the file of
    // a list without entries. Other open errors are returned, so an unreadable list is not taken
    // for an empty one.
    if (opened == static_cast<int>(ERROR_FILE_NOT_FOUND) || opened == static_cast<int>(ERROR_PATH_NOT_FOUND))
        return 0;
    if (opened != ZEP_RC_OK) return opened;
    const int rc = ReadRecords(store, file, dropExpired);
    // A list read halfway is emptied, so that a fragment is neither matched against nor saved over
    // the full file.
    if (rc != 0) {
        store.RemoveAll();
        store.SetDropExpired(dropExpired);
    }
    return rc;
}

int SaveList(CSpamListStore& store, bool isBlack) {
    store.ScrambleState() = 0;
    if (!EnsureFolderExists(store.Folder())) return LIST_RC_NO_FOLDER;
    const std::u16string path = ListPath(store, isBlack);
    if (store.List().empty()) {
        if (DeleteFileW(path.c_str())) return 0;
        const DWORD error = GetLastError();
        // Only a list that is gone is saved as empty.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : LIST_RC_WRITE_FAILED;
    }

    std::vector<BYTE> bytes;
    int rc = 0;
    try {
        rc = FormatRecords(store, bytes);
    } catch (const std::bad_alloc&) {
        rc = SPAM_RC_NO_MEMORY;
    }
    if (rc != 0) return rc;
    // One pass over the whole buffer matches the many small reads of LoadList, because the state
    // carries over from each read to the next.
    ScrambleBytes(bytes.data(), static_cast<DWORD>(bytes.size()), SCRAMBLE_TO_STORED, store.ScrambleState());

    const std::u16string temp = ReplacementTempPath(path.c_str());
    FileIoObject file;
    rc = file.Open(temp.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    if (rc != ZEP_RC_OK) return rc;
    rc = WriteAll(file, bytes);
    // Closed before the file is deleted or moved, as an open handle could block either.
    file.Close();
    if (rc != 0) {
        DeleteFileW(temp.c_str());
        return rc;
    }
    return ReplaceFromTemp(temp.c_str(), path.c_str()) ? 0 : LIST_RC_WRITE_FAILED;
}
