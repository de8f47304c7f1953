#include "zep/store/event_log.h"

#include "event_log_lock.h"
#include "zep/debug.h"
#include "zep/fileapi.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace {

constexpr DWORD EVENT_LOG_FILE_NAME_CHARS = 11;  // "zepee-0.log", and "ztbXXXX.tmp"

bool Exists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool OpenOrCreate(CEventLogFile& file, const std::u16string& path, DWORD capacity) {
    return file.Open(path.c_str()) || file.Create(path.c_str(), capacity);
}

}  // namespace

void CEventLog::DeleteLeftovers() {
    std::u16string pattern = PathOf(EVENT_LOG_TEMP_PREFIX) + u"*";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteFileW(PathOf(found.cFileName).c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

bool CEventLog::Open(const WCHAR* folder, DWORD capacity) {
    std::u16string path = folder ? folder : u"";
    if (path.empty() || (path.back() != u'\\' && path.back() != u'/')) path += u'\\';
    if (path.size() + EVENT_LOG_FILE_NAME_CHARS + 1 > EVENT_LOG_FOLDER_CHARS) return false;

    // One hold of the lock for the whole open: what it reads and rewrites of the files is
    // never interleaved with a record of another copy of this code.
    CEventLogLockGuard lock;
    folder_ = path;
    DeleteLeftovers();
    if (!OpenOrCreate(files_[0], PathOf(EVENT_LOG_OLDER_NAME), capacity)) return false;
    if (!OpenOrCreate(files_[1], PathOf(EVENT_LOG_NEWER_NAME), capacity)) return false;
    if (!files_[1].SetGeneration(files_[0].GetGeneration() + 1)) return false;
    capacity_ = capacity;
    return true;
}

void CEventLog::Close() {
    files_[0].Close();
    files_[1].Close();
}

bool CEventLog::BeginRecord(BYTE type, BYTE taskTag, EventRecordCursor* cursor) {
    EndEventRecord(cursor);
    CEventLogLockGuard lock;
    EventBeginResult older = files_[0].TryBeginRecord(type, taskTag, cursor);
    if (older == EventBeginResult::Begun) return true;
    EventBeginResult newer = files_[1].TryBeginRecord(type, taskTag, cursor);
    if (newer == EventBeginResult::Begun) return true;

    // Rotation drops the older half of the log: only for files that are full, or closed by a
    // rotation that failed part way. Any other failure drops this one record.
    auto rotatable = [](EventBeginResult r) {
        return r == EventBeginResult::Full || r == EventBeginResult::Closed;
    };
    if (rotatable(older) && rotatable(newer)) return Rotate(type, taskTag, cursor);
    OutputDebugStringW(zep::WideFormat(u"Event log: record of type %u dropped, the log cannot be written",
                                       static_cast<unsigned>(type)).c_str());
    return false;
}

bool CEventLog::Rotate(BYTE type, BYTE taskTag, EventRecordCursor* cursor) {
    Close();
    std::u16string older = PathOf(EVENT_LOG_OLDER_NAME);
    std::u16string newer = PathOf(EVENT_LOG_NEWER_NAME);

    // A missing newer file means an earlier rotation moved it already: go on from there
    // rather than set aside the file that took its place.
    if (Exists(newer)) {
        WCHAR temp[MAX_PATH] = {};
        if (GetTempFileNameW(folder_.c_str(), EVENT_LOG_TEMP_PREFIX, 0, temp) == 0) return false;
        DeleteFileW(temp);
        if (Exists(older) && !MoveFileW(older.c_str(), temp)) return false;
        if (!MoveFileW(newer.c_str(), older.c_str())) return false;
    }
    // Any failure from here leaves both files closed and no newer file, so that the next
    // record resumes at this point.
    if (!OpenOrCreate(files_[0], older, capacity_) || !files_[1].Create(newer.c_str(), capacity_) ||
        !files_[1].SetGeneration(files_[0].GetGeneration() + 1)) {
        Close();
        DeleteFileW(newer.c_str());
        return false;
    }
    return files_[1].BeginRecord(type, taskTag, cursor);
}
