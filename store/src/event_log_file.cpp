#include "zep/store/event_log_file.h"

#include <cstring>

#include "event_log_lock.h"
#include "zep/fileapi.h"
#include "zep/store/time_conversions.h"

namespace {

bool SeekTo(std::FILE* file, long offset) { return std::fseek(file, offset, SEEK_SET) == 0; }

bool WriteAt(std::FILE* file, long offset, const void* data, std::size_t length) {
    return SeekTo(file, offset) && std::fwrite(data, 1, length, file) == length;
}

// Unbuffered, so that every read sees what another copy of this code (another module or
// process) has just written, and every write reaches the file at once.
std::FILE* OpenStream(const WCHAR* path, const WCHAR* mode) {
    std::FILE* file = _wfopen(path, mode);
    if (file && std::setvbuf(file, nullptr, _IONBF, 0) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool HasMagic(const EventLogHeader& header) {
    return std::memcmp(header.magic, EVENT_LOG_MAGIC, sizeof(header.magic)) == 0;
}

}  // namespace

CEventLogFile::CEventLogFile() { EventLogLockAddUser(); }

CEventLogFile::~CEventLogFile() {
    Close();
    EventLogLockRemoveUser();
}

bool CEventLogFile::Create(const WCHAR* path, DWORD capacity) {
    // A larger index would end past the 16-bit offsets: no record could ever be written, and
    // every record would rotate the log in vain.
    if (capacity < EVENT_LOG_MIN_CAPACITY || capacity > EVENT_LOG_MAX_CAPACITY) return false;
    CEventLogLockGuard lock;
    file_.reset();
    file_.reset(OpenStream(path, u"wb+"));
    if (!file_) return false;
    EventLogHeader header{};
    std::memcpy(header.magic, EVENT_LOG_MAGIC, sizeof(header.magic));
    header.capacity = static_cast<WORD>(capacity);
    header_ = header;
    // The index reads as zeros: the file is exactly 16 + 8 x capacity bytes.
    const BYTE zero = 0;
    bool ok = WriteAt(file_.get(), 0, &header, sizeof(header)) &&
              WriteAt(file_.get(), EventLogIndexEnd(capacity) - 1, &zero, 1) &&
              std::fflush(file_.get()) == 0;
    if (!ok) file_.reset();  // a file without its whole index is no log file
    return ok;
}

bool CEventLogFile::Open(const WCHAR* path) {
    CEventLogLockGuard lock;
    file_.reset();
    header_ = EventLogHeader{};
    file_.reset(OpenStream(path, u"rb+"));
    if (!file_) return false;
    return RefreshHeader();
}

void CEventLogFile::Close() {
    CEventLogLockGuard lock;
    file_.reset();
}

int CEventLogFile::GetCount() {
    CEventLogLockGuard lock;
    return file_ ? header_.count : -1;
}

DWORD CEventLogFile::GetNextRecordId() {
    CEventLogLockGuard lock;
    return file_ ? EventRecordId(header_.count, header_.generation) : 0xFFFFFFFFu;
}

DWORD CEventLogFile::GetGeneration() {
    CEventLogLockGuard lock;
    return header_.generation;
}

bool CEventLogFile::RefreshHeader() {
    EventLogHeader header{};
    if (!SeekTo(file_.get(), 0) || std::fread(&header, 1, sizeof(header), file_.get()) != sizeof(header))
        return false;
    header_ = header;
    return HasMagic(header_);
}

bool CEventLogFile::WriteHeader(const EventLogHeader& header) {
    return WriteAt(file_.get(), 0, &header, sizeof(header)) && std::fflush(file_.get()) == 0;
}

bool CEventLogFile::SetGeneration(DWORD generation) {
    CEventLogLockGuard lock;
    if (!file_ || !RefreshHeader()) return false;
    EventLogHeader header = header_;
    header.generation = generation;
    if (!WriteHeader(header)) return false;
    header_ = header;
    return true;
}

bool CEventLogFile::BeginRecord(BYTE type, BYTE taskTag, EventRecordCursor* cursor) {
    return TryBeginRecord(type, taskTag, cursor) == EventBeginResult::Begun;
}

EventBeginResult CEventLogFile::TryBeginRecord(BYTE type, BYTE taskTag, EventRecordCursor* cursor) {
    EndEventRecord(cursor);
    EventLogLockEnter();
    auto refuse = [](EventBeginResult result) {
        EventLogLockLeave();
        return result;
    };
    if (!file_) return refuse(EventBeginResult::Closed);
    if (!RefreshHeader()) return refuse(EventBeginResult::Failed);
    if (header_.count >= header_.capacity) return refuse(EventBeginResult::Full);

    std::FILE* file = file_.get();
    if (std::fseek(file, 0, SEEK_END) != 0) return refuse(EventBeginResult::Failed);
    long end = std::ftell(file);
    if (end < 0) return refuse(EventBeginResult::Failed);
    // A file cut short inside its index would have the record overwrite its own slots.
    if (static_cast<unsigned long>(end) < EventLogIndexEnd(header_.capacity))
        return refuse(EventBeginResult::Failed);
    // The slot keeps the offset in 16 bits: a record that would begin beyond it fills the file.
    if (static_cast<unsigned long>(end) > EVENT_RECORD_MAX_OFFSET) return refuse(EventBeginResult::Full);

    EventRecordCursor next{};
    next.file = file;
    next.entry = EventIndexEntry{type, taskTag, static_cast<WORD>(end), GetTimeNow(nullptr)};
    next.record = EventRecordHeader{0, 0};
    EventLogHeader header = header_;
    header.count = static_cast<WORD>(header.count + 1);
    bool ok = WriteAt(file, end, &next.record, sizeof(next.record)) &&
              WriteAt(file, EventLogIndexEnd(header_.count), &next.entry, sizeof(next.entry)) &&
              WriteHeader(header);
    if (!ok) return refuse(EventBeginResult::Failed);
    header_ = header;
    next.holdsLock = true;
    *cursor = next;
    return EventBeginResult::Begun;
}
