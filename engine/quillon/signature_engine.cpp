/*
 * Loads signature bases and scans objects against them, keeping the host informed through one
 * callback. ReadBases fills bases_ and builds an index per group; before that, scans answer
 * SIGNATURE_NO_BASES. ScanObject derives a type from the object's first bytes, picks the group for
 * it and feeds overlapping blocks to MatchBlock, which finds the group's index by address. A hit
 * goes to Detect, which turns the host's answers into the action state in the CScanObject. Scans
 * only read bases_ and indexes_, so no load may run beside them.
 */
#include "signature_engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zep/debug.h"
#include "zep/fileapi.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/timeapi.h"

namespace {

// A scan that finds nothing must not erase an earlier cure; any other earlier result becomes
// clean.
void KeepCuredResult(CScanObject& scan) {
    if (scan.result != ZEP_S_R_CURED) scan.result = ZEP_S_R_CLEAN;
}

// The ANSI code page maps each byte to one character. A conversion that runs out of memory
// leaves the name empty rather than throw into the caller's module.
void FillName(const SignatureRecord& record, DetectionName* name) {
    int length = 0;
    try {
        if (record.nameLength > 0)
            length = MultiByteToWideChar(CP_ACP, 0, record.name, record.nameLength, name->text,
                                         DETECTION_NAME_CHARS);
    } catch (const std::bad_alloc&) {
        length = 0;
    }
    // The conversion may fill at most 64 of the 65 characters, so the terminator fits even after a
    // name of full length.
    name->text[length] = 0;
    name->length = length;
}

}  // namespace

SignatureEngine::SignatureEngine(ReportCallback callback, std::intptr_t context)
    : callback_(callback), context_(context) {}

SignatureEngine::~SignatureEngine() = default;

int SignatureEngine::Report(const CScanObject& scan, int ev, int par, const WCHAR* name,
                            const void* extra) const {
    if (callback_ == nullptr) return REPORT_ANSWER_CONTINUE;
    return callback_(ev, par, name, extra, scan.id, scan.monitorID, context_);
}

namespace {

// The file monitor reads the bases file without sharing for a moment after each load, so an
// open that meets it is tried again for a while rather than taken for missing bases.
constexpr int kBasesOpenTries = 60;
// 60 tries with 50 ms after each sharing violation make a wait of about 3 seconds at most.
constexpr DWORD kBasesOpenPauseMs = 50;

int OpenBases(FileIoObject& file, const WCHAR* path) {
    int rc = ZEP_RC_OK;
    for (int attempt = 0; attempt < kBasesOpenTries; ++attempt) {
        rc = file.Open(path, GENERIC_READ, OPEN_EXISTING);
        // Success and every other error end the loop at once; only a sharing violation is worth
        // another try.
        if (rc != static_cast<int>(ERROR_SHARING_VIOLATION)) break;
        Sleep(kBasesOpenPauseMs);
    }
    return rc;
}

}  // namespace

int SignatureEngine::ReadBases(const WCHAR* path) {
    WCHAR line[MAX_PATH + 16];
    _snwprintf(line, MAX_PATH + 16, u"ReadBases( %s )\n", path != nullptr ? path : u"");
    OutputDebugStringW(line);
    if (path == nullptr) return SIGNATURE_NO_BASES;
    FileIoObject file;
    if (OpenBases(file, path) != ZEP_RC_OK) return SIGNATURE_NO_BASES;
    // What a failed load read stays in the engine, but the object scanner does not use it.
    const int rc = LoadBasesFile(&file, &bases_);
    // The indexes are rebuilt even after a failed load: they point into the record lists of
    // bases_, which the load may have changed.
    try {
        BuildIndexes();
    } catch (const std::bad_alloc&) {
        // Without indexes IndexOf finds nothing, so MatchBlock answers SIGNATURE_NO_BASES even if
        // groups were read.
        indexes_.clear();
        return SIGNATURE_NO_BASES;
    }
    return rc == ZEP_RC_OK ? SIGNATURE_OK : SIGNATURE_NO_BASES;
}

// Index i belongs to group i, which IndexOf relies on. Each prefix index keeps a pointer to its
// group's records, so those lists must not be changed or moved without building again.
void SignatureEngine::BuildIndexes() {
    indexes_.clear();
    indexes_.reserve(bases_.groups.size());
    for (const SignatureGroup& group : bases_.groups)
        indexes_.push_back(std::make_unique<GroupIndex>(GroupIndex{CSignatureIndex(group.records),
                                                                   CWindowPresence(group.records)}));
}

// Compares addresses, not ids: a copy of a group, or another engine's group, gives NULL.
const SignatureEngine::GroupIndex* SignatureEngine::IndexOf(const SignatureGroup* group) const {
    for (std::size_t i = 0; i < bases_.groups.size() && i < indexes_.size(); ++i)
        if (&bases_.groups[i] == group) return indexes_[i].get();
    return nullptr;
}

int SignatureEngine::VerifyBasesFile(const WCHAR* path) {
    FileIoObject file;
    if (OpenBases(file, path) != ZEP_RC_OK) return 0;
    return CheckBasesChecksum(&file) ? 1 : 0;
}

int SignatureEngine::DetectFileType(IoObject* object) {
    std::uint8_t probe[FILE_TYPE_PROBE] = {};
    DWORD count = 0;
    if (object == nullptr || object->ReadAt(0, probe, sizeof(probe), &count) != ZEP_RC_OK) return 0;
    // The first matching record decides, so the order of the records matters. A match at position
    // 2 gives 1 << 2 = 4; one at position 16 or later still ends the search, with 0.
    for (std::size_t position = 0; position < bases_.fileTypes.size(); ++position) {
        const FileTypeRecord& type = bases_.fileTypes[position];
        // Only the bytes that were read count: a short object has no bytes past its end.
        if (type.offset < 0 || type.offset + type.length > static_cast<int>(count)) continue;
        if (std::memcmp(probe + type.offset, type.pattern, type.length) != 0) continue;
        return position < FILE_TYPE_SELECTORS ? (1 << position) : 0;
    }
    return 0;
}

// The pointer leads into bases_.groups and must reach MatchBlock as it is; another ReadBases may
// invalidate it.
const SignatureGroup* SignatureEngine::FindGroup(int id) {
    for (const SignatureGroup& group : bases_.groups)
        if (group.id == id) return &group;
    return nullptr;
}

int SignatureEngine::MatchBlock(int type, const std::uint8_t* block, int length, int position,
                                int* status, DetectionName* name, const SignatureGroup* records) {
    if (bases_.groups.empty()) return SIGNATURE_NO_BASES;
    const GroupIndex* index = IndexOf(records);
    if (index == nullptr) return SIGNATURE_NO_BASES;

    const CBlockWindow window(type, position, length);
    // The trace's dot says that some record could be tried in this block; it is worked out only
    // when somebody reads the trace.
    if (length >= MATCH_MIN_TAIL && IsDebuggerPresent() && index->presence.AnyAdmitted(length, window))
        OutputDebugStringA(".");
    // Blocks of 10 to 23 bytes pass the scan's own minimum but hold no start with 24 bytes left,
    // so they count as no hit. In a full block the starts 0 to 1000 are tried.
    const int hit = length >= MATCH_MIN_TAIL
                        ? index->prefixes.FindFirst(block, static_cast<std::uint32_t>(length), MATCH_MIN_TAIL, window)
                        : -1;
    if (hit >= 0) {
        // Status is written only on a hit, so the caller must clear it beforehand.
        if (status != nullptr) *status = 1;
        if (name != nullptr) FillName(records->records[static_cast<std::size_t>(hit)], name);
    }
    OutputDebugStringA("\n");
    return SIGNATURE_OK;
}

bool SignatureEngine::IsExecutable(IoObject* object) {
    std::uint8_t head[8] = {};
    DWORD count = 0;
    if (object->ReadAt(0, head, sizeof(head), &count) != ZEP_RC_OK || count < sizeof(head)) return false;
    return head[0] == 0x4D && (head[1] == 0x5A || head[1] == 0x53);
}

int SignatureEngine::ScanObject(IoObject* object, CScanObject* scan, DetectionName* name) {
    if (bases_.groups.empty()) {
        OutputDebugStringA("ER_BASES_NOT_FOUND\n");
        return SIGNATURE_NO_BASES;
    }
    if (object == nullptr || scan == nullptr) return ZEP_RC_BAD_ARGUMENT;
    DWORD size = 0;
    // An unknown size counts as 0 and takes the small-object branch below.
    if (object->GetSize(&size) != ZEP_RC_OK) size = 0;
    WCHAR objectName[SCAN_NAME_CHARS];
    // The name is fetched first because every event carries it; when it does not fit, the scan
    // ends before any event is sent.
    if (object->GetName(objectName, SCAN_NAME_CHARS) != ZEP_RC_OK) {
        OutputDebugStringA("ER_TOO_LONG_NAME\n");
        return SIGNATURE_NAME_TOO_LONG;
    }

    const int start = Report(*scan, EVENT_OBJECT_START, static_cast<int>(size), objectName, nullptr);
    if (start == START_ANSWER_SKIP || start == START_ANSWER_SKIP_AND_STOP) {
        scan->result = ZEP_S_R_SKIPPED;
        if (start == START_ANSWER_SKIP_AND_STOP) scan->stop = 1;
        Report(*scan, EVENT_RESULT, ZEP_S_R_SKIPPED, objectName, nullptr);
        return SIGNATURE_OK;
    }
    if (size < static_cast<DWORD>(SCAN_MIN_OBJECT)) {
        KeepCuredResult(*scan);
        Report(*scan, EVENT_RESULT, ZEP_S_R_CLEAN, objectName, nullptr);
        return SIGNATURE_OK;
    }
    // The object's head is read only when the flag is set and the container has not already marked
    // the entry as executable.
    if ((scan->flags & SCAN_FLAG_EXECUTABLES_ONLY) != 0 &&
        scan->containerType != CONTAINER_EXECUTABLE_ENTRY && !IsExecutable(object)) {
        Report(*scan, EVENT_RESULT, ZEP_S_R_SKIPPED, objectName, nullptr);
        return SIGNATURE_OK;
    }

    const int type = DetectFileType(object);
    // Group ids are one byte, so the type is cut to its low 8 bits: position 3 gives type 8 and
    // group 8, while position 9 gives type 512 and group 0. MatchBlock still gets the uncut type.
    const SignatureGroup* group = FindGroup(type != 0 ? type % 256 : BASES_DEFAULT_GROUP);
    if (group == nullptr) {
        KeepCuredResult(*scan);
        Report(*scan, EVENT_RESULT, ZEP_S_R_CLEAN, objectName, nullptr);
        return SIGNATURE_OK;
    }

    DetectionName ownName{};
    // Detect needs the name even when the caller did not ask for it.
    DetectionName& detection = name != nullptr ? *name : ownName;
    std::uint8_t block[SCAN_BLOCK_SIZE];
    DWORD position = 0;
    int status = 0;
    // The depth limits where a block may begin, not where it ends: with a depth of 1000 the blocks
    // at 0 and 960 are both matched whole.
    while (position < group->scanDepth) {
        if (ScanTimeLimitPassed(*scan, GetTickCount())) {
            status = ZEP_S_R_INTERRUPTED;
            break;
        }
        DWORD count = 0;
        const int rc = object->ReadAt(position, block, sizeof(block), &count);
        // Reaching the end is no error: the loop ends and the blocks already matched decide the
        // result.
        if (rc != ZEP_RC_OK && rc != ZEP_RC_END_OF_OBJECT) {
            Report(*scan, EVENT_ERROR, ZEP_ERROR_READ, objectName, nullptr);
            Report(*scan, EVENT_RESULT, scan->result, objectName, nullptr);
            return rc;
        }
        if (rc != ZEP_RC_OK || count < static_cast<DWORD>(SCAN_MIN_BLOCK)) break;
        // A stop here returns without EVENT_RESULT, and the result becomes interrupted only if
        // waitResult is set.
        if (Report(*scan, EVENT_PROGRESS, scan->result, objectName, nullptr) == REPORT_ANSWER_STOP) {
            if (scan->waitResult != 0) scan->result = ZEP_S_R_INTERRUPTED;
            scan->stop = 1;
            return SIGNATURE_OK;
        }
        const int match = MatchBlock(type, block, static_cast<int>(count), static_cast<int>(position),
                                     &status, &detection, group);
        // Full blocks begin at 0, 960, 1920 and so on, so a signature of up to 64 bytes that
        // crosses one block's end lies whole in the next full block.
        position += count == sizeof(block) ? count - SCAN_BLOCK_OVERLAP : count;
        if (position >= size || status == 1 || match != SIGNATURE_OK) break;
    }

    if (status == 1) {
        Detect(*scan, objectName, detection);
        // Set after Detect, so the detected result stands whatever the answers there led to.
        scan->result = ZEP_S_R_DETECTED;
    } else if (status == ZEP_S_R_INTERRUPTED) {
        scan->result = ZEP_S_R_INTERRUPTED;
    } else {
        KeepCuredResult(*scan);
    }
    if (Report(*scan, EVENT_RESULT, scan->result, objectName, nullptr) == REPORT_ANSWER_STOP)
        scan->stop = 1;
    return SIGNATURE_OK;
}

// Records the verdict, then asks the host up to twice: first what to do with the detection, then,
// if the state calls for a cure, EVENT_ASK_ACTION.
void SignatureEngine::Detect(CScanObject& scan, const WCHAR* objectName,
                             const DetectionName& detection) {
    ++scan.infections;
    zep::WideCopy(scan.verdict, SCAN_VERDICT_CHARS, detection.text);

    bool final = false;
    switch (Report(scan, EVENT_DETECT, detection.length, objectName, detection.text)) {
        case DETECT_ANSWER_CONFIGURED: {
            const std::int32_t state = ActionStateForConfiguredAction(scan.action);
            // A negative state means no mapping for the configured action, and the earlier state
            // stays.
            if (state >= 0) scan.actionState = state;
            break;
        }
        case DETECT_ANSWER_STOP: scan.stop = 1; break;
        case DETECT_ANSWER_DELETE: scan.actionState = ACTION_STATE_DELETE; break;
        case DETECT_ANSWER_QUARANTINE:
            scan.actionState = ACTION_STATE_QUARANTINE;
            // Quarantine is settled here; the second question is not asked.
            final = true;
            break;
        case DETECT_ANSWER_CURE: scan.actionState = ACTION_STATE_CURE; break;
        case DETECT_ANSWER_CURE_ELSE_DELETE: scan.actionState = ACTION_STATE_CURE_ELSE_DELETE; break;
        case DETECT_ANSWER_CURE_ELSE_QUARANTINE:
            scan.actionState = ACTION_STATE_CURE_ELSE_QUARANTINE;
            break;
        default: break;
    }
    if (final || !IsCureState(scan.actionState)) return;
    // A direct member of the top object: its container decides whether it can be cured.
    if (scan.depth == 2) return;

    const int verdictLength = static_cast<int>(zep::WideLengthBounded(scan.verdict, SCAN_VERDICT_CHARS));
    ApplyAskAnswer(scan, Report(scan, EVENT_ASK_ACTION, verdictLength, objectName, scan.verdict));
    // Must follow ApplyAskAnswer, as it works on the state which that answer may have changed.
    scan.actionState = CureFallback(scan.actionState);
}
