// File mappings backed by shared memory: named ones live in the device's object namespace,
// unnamed ones in this process. A view keeps its mapping alive after the handle is closed.
#include <sys/mman.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "sync_object.h"
#include "zep/sync.h"

namespace zep {

namespace {

// The object behind a mapping handle. It shares ownership of the segment with the views made from
// it, and its writable_ flag decides whether MapViewOfFile may grant a write view.
class CMappingObject : public CKernelObject {
public:
    explicit CMappingObject(std::shared_ptr<CNamedSegment> segment, bool writable)
        : segment_(std::move(segment)), writable_(writable) {}
    HandleKind Kind() const override { return HandleKind::Mapping; }
    const std::shared_ptr<CNamedSegment>& Segment() const { return segment_; }
    bool Writable() const { return writable_; }

private:
    std::shared_ptr<CNamedSegment> segment_;
    bool writable_;
};

// Kept per view because munmap needs a length and UnmapViewOfFile is given only the address.
struct View {
    std::shared_ptr<CNamedSegment> segment;
    std::size_t bytes;
};

class CViewTable {
public:
    void Add(void* address, View view) {
        std::lock_guard lock(mutex_);
        views_[address] = std::move(view);
    }
    // Matches only the exact base address; a pointer into the middle of a view finds nothing. The
    // entry is moved out under the lock, so of two racing calls for one address just one gets it.
    bool Remove(const void* address, View* out) {
        std::lock_guard lock(mutex_);
        auto it = views_.find(address);
        if (it == views_.end()) return false;
        *out = std::move(it->second);
        views_.erase(it);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<const void*, View> views_;
};

CViewTable& Views() {
    static auto* table = new CViewTable;  // lives until exit, after every static
    return *table;
}

HANDLE OpenOrCreateMapping(bool create, DWORD protect, std::uint64_t size, LPCWSTR name) {
    // Only the low byte of protect is compared, because section flags may sit in the bits above
    // it.
    bool writable = !create || (protect & 0xFF) == PAGE_READWRITE;
    if (!HasName(name)) {
        if (!create) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto segment = CNamedSegment::Anonymous(size);
        if (!segment) return nullptr;
        SetLastError(ERROR_SUCCESS);
        return InsertHandle(std::make_shared<CMappingObject>(std::move(segment), writable));
    }
    bool created = false;
    auto segment = CNamedSegment::Open(NameView(name), NamedKind::Mapping, create, size, nullptr,
                                       nullptr, &created);
    if (!segment) return nullptr;
    HANDLE handle = InsertHandle(std::make_shared<CMappingObject>(std::move(segment), writable));
    // Set after the handle exists: an existing name still yields a valid handle, and the last
    // error is how a Win32 caller tells it from a new one. The existing segment keeps its own
    // size.
    SetLastError(created || !create ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

}  // namespace

}  // namespace zep

extern "C" HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh,
                                     DWORD sizeLow, LPCWSTR name) {
    if (file != INVALID_HANDLE_VALUE) {
        // Only mappings backed by shared memory are used by the suite.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::uint64_t size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
    DWORD access = protect & 0xFF;
    if (size == 0 || (access != PAGE_READWRITE && access != PAGE_READONLY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return zep::OpenOrCreateMapping(true, protect, size, name);
}

extern "C" HANDLE OpenFileMappingW(DWORD, BOOL, LPCWSTR name) {
    return zep::OpenOrCreateMapping(false, 0, 0, name);
}

extern "C" LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                SIZE_T bytes) {
    auto object = zep::LookupHandleAs<zep::CMappingObject>(mapping, zep::HandleKind::Mapping);
    if (!object) return nullptr;
    const auto& segment = object->Segment();
    std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
    std::uint64_t size = segment->DataSize();
    bool write = (access & FILE_MAP_WRITE) != 0;
    // Refusing an offset at or past the end also keeps size - offset below from wrapping. A write
    // view of a read-only mapping is reported as access denied even if the offset is bad too.
    if ((offset & 4095) != 0 || offset >= size || (write && !object->Writable())) {
        SetLastError(write && !object->Writable() ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Zero bytes means the rest of the mapping: with size 10000 and offset 8192 the view gets 1808
    // bytes.
    if (bytes == 0) bytes = static_cast<SIZE_T>(size - offset);
    // Compared with the remainder rather than as offset + bytes, a sum that could overflow.
    if (bytes > size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int prot = write ? PROT_READ | PROT_WRITE : PROT_READ;
    // The file begins with the segment's header, so the caller's offset 0 lies kSegmentHeaderBytes
    // into it and a view starts past the header.
    void* address = ::mmap(nullptr, bytes, prot, MAP_SHARED, segment->Fd(),
                           static_cast<off_t>(zep::kSegmentHeaderBytes + offset));
    if (address == MAP_FAILED) {
        SetLastError(zep::Win32ErrorFromErrno(errno));
        return nullptr;
    }
    zep::Views().Add(address, zep::View{segment, bytes});
    return address;
}

extern "C" BOOL UnmapViewOfFile(LPCVOID address) {
    zep::View view;
    // The entry goes before the munmap. Once unmapped, the address may be given to another
    // thread's new view, whose entry must not be the one removed. The segment reference in view is
    // dropped on return, after the munmap, and may be the last one.
    if (!zep::Views().Remove(address, &view)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ::munmap(const_cast<void*>(address), view.bytes);
    return TRUE;
}
