/*
 * Turns a file, memory or stream request into one recursive walk. The three scan entry points
 * differ only in how they obtain the IoObject; ScanWhole then names it and keeps standard
 * exceptions inside. Walk matches an object and picks a handler, and WalkMembers calls Walk again
 * for each member produced. Both steer by the request's own result, stop, abort and depth fields,
 * while the budget travels beside them. Containers are opened only once LoadBases or
 * SetHandlerFactories has supplied factories.
 */
#include "object_scanner.h"

#include <exception>
#include <new>

#include "format_handlers.h"
#include "map_system_error.h"
#include "zep/engine/object_tokens.h"
#include "zep/fileapi.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace {

// Read between steps at each level, so a detection that was not cured, or a stop or abort, unwinds
// the whole recursion and not just the innermost container.
bool KeepsWalking(const CScanObject& scan) {
    return (scan.result == ZEP_S_R_CLEAN || scan.result == ZEP_S_R_CURED) && scan.stop == 0 &&
           scan.abort == 0;
}

// Lowers the depth again on every way out of a walk.
class CDepthLevel {
public:
    explicit CDepthLevel(CScanObject& scan) : scan_(scan) { ++scan_.depth; }
    ~CDepthLevel() { --scan_.depth; }
    CDepthLevel(const CDepthLevel&) = delete;
    CDepthLevel& operator=(const CDepthLevel&) = delete;

private:
    CScanObject& scan_;
};

// A handler given back to its factory at the end of its walk.
class CHandlerLease {
public:
    CHandlerLease(HandlerFactory& factory, FormatHandler* handler)
        : factory_(factory), handler_(handler) {}
    ~CHandlerLease() {
        if (handler_ != nullptr) factory_.Destroy(handler_);
    }
    CHandlerLease(const CHandlerLease&) = delete;
    CHandlerLease& operator=(const CHandlerLease&) = delete;
    FormatHandler* get() const { return handler_; }

private:
    HandlerFactory& factory_;
    FormatHandler* handler_;
};

// The request's name as a terminated string; false when the field holds no terminator.
bool RequestName(const CScanObject& scan, WCHAR (&name)[SCAN_NAME_CHARS]) {
    const std::size_t length = zep::WideLengthBounded(scan.name, SCAN_NAME_CHARS);
    if (length >= SCAN_NAME_CHARS) return false;
    zep::WideCopy(name, SCAN_NAME_CHARS, std::u16string_view(scan.name, length));
    return true;
}

}  // namespace

// A null signature engine is accepted: LoadBases then fails, and Walk returns 0 without matching
// or opening anything.
ObjectScanner::ObjectScanner(ReportCallback callback, std::intptr_t context,
                             std::unique_ptr<ISignatureEngine> signatureEngine)
    : callback_(callback), context_(context), signatureEngine_(std::move(signatureEngine)) {}

ObjectScanner::~ObjectScanner() = default;

int ObjectScanner::Report(const CScanObject& scan, int ev, int par, const WCHAR* name,
                          const void* extra) const {
    if (callback_ == nullptr) return REPORT_ANSWER_CONTINUE;
    return callback_(ev, par, name, extra, scan.id, scan.monitorID, context_);
}

int ObjectScanner::LoadBases(const WCHAR* path) {
    useCount_ = 0;
    if (signatureEngine_ == nullptr || signatureEngine_->ReadBases(path) != SIGNATURE_OK)
        return SCANNER_BASES_NOT_LOADED;
    try {
        factories_ = CreateHandlerFactories();
    } catch (const std::bad_alloc&) {
        // Leaves no handlers from an earlier load behind; objects can then be matched but not
        // opened.
        factories_.clear();
        return ZEP_RC_NO_MEMORY;
    }
    return SCANNER_OK;
}

void ObjectScanner::SetHandlerFactories(std::vector<std::unique_ptr<HandlerFactory>> factories) {
    // Walk iterates this vector without a lock, so no scan may be running while it is replaced.
    factories_ = std::move(factories);
}

int ObjectScanner::SetTempFolder(const WCHAR* folder) {
    if (folder == nullptr) return ZEP_RC_BAD_ARGUMENT;
    // A cut path would name another folder; refuse it and keep the one set before.
    if (zep::WideLengthBounded(folder, MAX_PATH) >= MAX_PATH) return ZEP_RC_BUFFER_TOO_SMALL;
    zep::WideCopy(tempFolder_, MAX_PATH, folder);
    return SCANNER_OK;
}

int ObjectScanner::VerifyBases(const WCHAR* path) {
    if (signatureEngine_ == nullptr || path == nullptr) return SCANNER_BAD_BASES;
    // Only an answer of exactly 1 counts as success.
    return signatureEngine_->VerifyBasesFile(path) == 1 ? SCANNER_OK : SCANNER_BAD_BASES;
}

int ObjectScanner::ScanWhole(IoObject& object, CScanObject& scan) {
    WCHAR name[SCAN_NAME_CHARS];
    if (!RequestName(scan, name)) {
        Report(scan, EVENT_ERROR, MapSystemError(ERROR_FILENAME_EXCED_RANGE), nullptr, nullptr);
        return SCANNER_OPEN_FAILED;
    }
    object.SetName(name);
    DetectionName detection{};
    // Nothing thrown inside the walk may reach the caller in another module.
    try {
        ScanObjectTree(&object, &scan, &detection);
    } catch (const std::exception&) {
        // By now unwinding has lowered the depth and returned the handlers, so the request is back
        // at its starting depth. Any standard exception is reported as lack of memory.
        Report(scan, EVENT_ERROR, ZEP_ERROR_NO_MEMORY, name, nullptr);
        return SCANNER_OPEN_FAILED;
    }
    // Says only that the walk ran; the verdict is in scan.result.
    return SCANNER_OK;
}

int ObjectScanner::scan_file(CScanObject* scan) {
    if (scan == nullptr) return SCANNER_OPEN_FAILED;
    WCHAR name[SCAN_NAME_CHARS];
    if (!RequestName(*scan, name)) {
        Report(*scan, EVENT_ERROR, MapSystemError(ERROR_FILENAME_EXCED_RANGE), nullptr, nullptr);
        return SCANNER_OPEN_FAILED;
    }
    FileIoObject file;
    const int rc = file.Open(name, GENERIC_READ, OPEN_EXISTING);
    if (rc != ZEP_RC_OK) {
        // The access code is translated to its system equivalent first, because MapSystemError
        // takes system errors; other codes are passed on as they are.
        const DWORD error = rc == ZEP_RC_ACCESS_DENIED ? ERROR_ACCESS_DENIED : static_cast<DWORD>(rc);
        Report(*scan, EVENT_ERROR, MapSystemError(error), name, nullptr);
        return SCANNER_OPEN_FAILED;
    }
    const int result = ScanWhole(file, *scan);
    file.Close();
    return result;
}

int ObjectScanner::scan_memory(CScanObject* scan) {
    if (scan == nullptr) return SCANNER_OPEN_FAILED;
    // The region is known only by its token; one that is no longer registered is not read.
    void* address = zep::MemoryRegionFromToken(scan->address);
    // A null address with size 0 goes on as an empty object; with size 10 it is refused.
    if (address == nullptr && scan->size != 0) {
        WCHAR name[SCAN_NAME_CHARS];
        Report(*scan, EVENT_ERROR, ZEP_INVALID_ARG, RequestName(*scan, name) ? name : nullptr, nullptr);
        return SCANNER_OPEN_FAILED;
    }
    MemoryIoObject memory(address, scan->size);
    return ScanWhole(memory, *scan);
}

int ObjectScanner::scan_stream(CScanObject* scan) {
    if (scan == nullptr) return SCANNER_OPEN_FAILED;
    IStream* stream = zep::StreamFromToken(scan->stream);
    if (stream == nullptr) {
        WCHAR name[SCAN_NAME_CHARS];
        Report(*scan, EVENT_ERROR, ZEP_INVALID_ARG, RequestName(*scan, name) ? name : nullptr, nullptr);
        return SCANNER_OPEN_FAILED;
    }
    StreamIoObject object(stream);
    return ScanWhole(object, *scan);
}

int ObjectScanner::ScanObjectTree(IoObject* object, CScanObject* scan, DetectionName* name) {
    if (object == nullptr || scan == nullptr) return ZEP_RC_BAD_ARGUMENT;
    // Local to the call, so concurrent requests never draw on each other's budget.
    CScanBudget budget;
    return Walk(object, *scan, name, budget);
}

int ObjectScanner::Walk(IoObject* object, CScanObject& scan, DetectionName* name,
                        CScanBudget& budget) {
    CDepthLevel level(scan);
    if (signatureEngine_ == nullptr) return 0;
    if (signatureEngine_->ScanObject(object, &scan, name) == SIGNATURE_NAME_TOO_LONG)
        return SIGNATURE_NAME_TOO_LONG;
    // Only noted here: the handlers are still asked below, so that the limit is reported just for
    // objects one of them accepts.
    const bool tooDeep = scan.depth >= SCAN_MAX_DEPTH;

    for (const std::unique_ptr<HandlerFactory>& factory : factories_) {
        // Also checked before the first factory, so an object the signature engine has just
        // detected is not opened as a container.
        if (!KeepsWalking(scan)) break;
        CHandlerLease handler(*factory, factory->Create());
        if (handler.get() == nullptr) continue;
        const int type = handler.get()->GetType();
        if (type == HANDLER_TYPE_ARCHIVE && (scan.flags & SCAN_FLAG_ARCHIVES) == 0) continue;
        // Executables are opened at depths 1 and 2 only: one directly inside an archive is, one
        // inside an archive within an archive is not.
        if (type == HANDLER_TYPE_EXECUTABLE && scan.depth > 2) continue;
        if (!handler.get()->Open(object)) continue;
        if (tooDeep) {
            // A container this deep is matched as it stands, and said to be left unopened.
            ReportShortfall(scan, object, ZEP_ERROR_LIMIT_DEPTH);
            break;
        }

        // The handler takes the object; no other handler is tried for it.
        const bool folderReady = type != HANDLER_TYPE_ARCHIVE || CreateIfNeeded(tempFolder_);
        // Only archives need the temp folder to be ready. If it is not, or Bind fails, the object
        // has still been matched as a whole.
        if (folderReady && handler.get()->Bind(object, tempFolder_) == ZEP_RC_OK)
            WalkMembers(*handler.get(), object, scan, name, budget);
        break;
    }
    return 0;
}

void ObjectScanner::WalkMembers(FormatHandler& handler, IoObject* object, CScanObject& scan,
                                DetectionName* name, CScanBudget& budget) {
    while (true) {
        if (budget.Spent()) {
            ReportShortfall(scan, object, ZEP_ERROR_LIMIT_BUDGET);
            break;
        }
        // Each member, with everything below it, spends from a share of what is left, so that
        // later members are still scanned after a bomb.
        CScanBudget share = budget.ShareForMember();
        // Must precede Next, which does the extracting. With the full 1 GiB left, the first member
        // may take 896 MiB and 87500 of the 100000 members, so 128 MiB stay for its siblings.
        handler.SetMemberLimit(share.MemberLimit());
        IoObject* produced = nullptr;
        const int next = handler.Next(&produced);
        if (next != ZEP_RC_OK || produced == nullptr) {
            // There is no member to blame here, so the container itself is named; further down a
            // member that was cut is named instead.
            if (handler.Shortfall() != 0) ReportShortfall(scan, object, handler.Shortfall());
            break;
        }
        std::unique_ptr<IoObject> child(produced);
        DWORD size = 0;
        // A member of unknown size costs no bytes but still counts as one member, so the loop
        // stays bounded.
        if (child->GetSize(&size) != ZEP_RC_OK) size = 0;
        // Charged before the walk, so nested containers divide only what this member left. Settle
        // later takes the member and everything below it off the container's budget in one step.
        share.Charge(size);
        if (handler.Shortfall() != 0) ReportShortfall(scan, child.get(), handler.Shortfall());

        // Set anew for each member, since the walk of a nested container leaves CONTAINER_NONE
        // behind.
        scan.containerType = handler.GetType();
        const int rc = Walk(child.get(), scan, name, share);
        budget.Settle(share);
        scan.containerType = CONTAINER_NONE;
        // The object goes before DeleteLastChild, so that it no longer holds what the handler is
        // about to remove.
        child.reset();
        handler.DeleteLastChild();

        bool cureFailed = false;
        // The member's own level has ended, so depth is the container's again. An infection found
        // deeper passes up through the nested loops untouched and is still ZEP_S_R_DETECTED here,
        // so the direct member holding it is cured. This has to happen before the next call to
        // Next, because a handler such as SisHandler cures the member it produced last.
        if (scan.result == ZEP_S_R_DETECTED && IsCureState(scan.actionState) && scan.depth == 1)
            cureFailed = !CureContainer(handler, object, scan);
        // A nonzero rc ends only this container's loop, as Walk still returns 0 for the container;
        // an uncured detection or a stop ends the outer loops too.
        if (rc != 0 || cureFailed || !KeepsWalking(scan)) break;
    }
}

void ObjectScanner::ReportShortfall(const CScanObject& scan, IoObject* object, int code) const {
    WCHAR name[IO_NAME_CHARS] = {};
    // Without a readable name the report still goes out, with an empty one.
    if (object->GetName(name, IO_NAME_CHARS) != ZEP_RC_OK) name[0] = 0;
    Report(scan, EVENT_ERROR, code, name, nullptr);
}
