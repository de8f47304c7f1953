/*
 * Keeps a stream's bytes in a vector of its own, with one position that Read, Write, Seek and
 * CopyTo share. CreateMemoryStream copies the caller's bytes in and hands out the first reference;
 * the last Release deletes the object. The position may lie past the end, after a Seek or a
 * shrinking SetSize, so the reading methods compare it with the size before they subtract. The
 * reference count is atomic, but the bytes and the position have no lock, so threads that share a
 * stream must take turns.
 */
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "zep/objbase.h"

namespace zep {
namespace {

// A stream over a growable byte vector. Seeking past the end is allowed (as for a file); a
// write there fills the gap with zeros.
class CMemoryStream final : public IStream {
public:
    explicit CMemoryStream(std::vector<BYTE> data) : data_(std::move(data)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT Read(void* buffer, ULONG length, ULONG* read) override {
        if (read != nullptr) *read = 0;
        if (buffer == nullptr && length != 0) return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        // Past the end the unsigned subtraction would wrap to a huge count; here n stays 0. With
        // 10 bytes, position 7 and length 8, left is 3 and so is n.
        if (position_ < data_.size()) {
            const auto left = data_.size() - position_;
            n = static_cast<ULONG>(left < length ? left : length);
            if (n != 0) std::memcpy(buffer, data_.data() + position_, n);
        }
        position_ += n;
        if (read != nullptr) *read = n;
        return S_OK;  // a short read at the end is no failure
    }

    HRESULT Write(const void* buffer, ULONG length, ULONG* written) override {
        if (written != nullptr) *written = 0;
        if (buffer == nullptr && length != 0) return STG_E_INVALIDPOINTER;
        try {
            // resize zero-fills new bytes: with 4 bytes held and position 6, writing 3 makes the
            // size 9 and bytes 4 and 5 zero. It comes before the copy, so a failed allocation
            // leaves bytes and position unchanged.
            if (position_ + length > data_.size()) data_.resize(position_ + length);
        } catch (...) {
            return STG_E_MEDIUMFULL;
        }
        if (length != 0) std::memcpy(data_.data() + position_, buffer, length);
        position_ += length;
        if (written != nullptr) *written = length;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        LONGLONG base = 0;
        switch (origin) {
            case STREAM_SEEK_SET: base = 0; break;
            case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
            case STREAM_SEEK_END: base = static_cast<LONGLONG>(data_.size()); break;
            default: return STG_E_INVALIDFUNCTION;
        }
        const LONGLONG target = base + move.QuadPart;
        // A refused move leaves the position where it was. A target past the end is accepted and
        // allocates nothing until a Write.
        if (target < 0) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<ULONGLONG>(target);
        if (newPosition != nullptr) newPosition->QuadPart = position_;
        return S_OK;
    }

    // The position stays put even when the stream shrinks below it; Read then returns 0 bytes with
    // S_OK.
    HRESULT SetSize(ULARGE_INTEGER size) override {
        try {
            data_.resize(static_cast<std::size_t>(size.QuadPart));
        } catch (...) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }

    HRESULT CopyTo(IStream* target, ULARGE_INTEGER length, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override {
        if (target == nullptr) return STG_E_INVALIDPOINTER;
        ULONGLONG n = 0;
        if (position_ < data_.size()) {
            n = data_.size() - position_;
            if (n > length.QuadPart) n = length.QuadPart;
        }
        ULONG done = 0;
        HRESULT hr = n == 0 ? S_OK
                            : target->Write(data_.data() + position_, static_cast<ULONG>(n), &done);
        position_ += n;
        if (read != nullptr) read->QuadPart = n;
        if (written != nullptr) written->QuadPart = done;
        return hr;
    }

    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    // The zeroed record leaves pwcsName NULL whatever the flags, so the caller has no name to
    // free.
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = data_.size();
        return S_OK;
    }

    // The copy has its own bytes and position: it starts at the same place, but later writes to
    // one stream do not show in the other.
    HRESULT Clone(IStream** clone) override {
        if (clone == nullptr) return STG_E_INVALIDPOINTER;
        *clone = nullptr;
        try {
            auto* copy = new CMemoryStream(data_);
            copy->position_ = position_;
            *clone = copy;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    ~CMemoryStream() = default;

    std::atomic<ULONG> references_{1};
    std::vector<BYTE> data_;
    ULONGLONG position_ = 0;
};

}  // namespace

HRESULT CreateMemoryStream(const void* data, SIZE_T size, IStream** stream) {
    if (stream == nullptr) return E_INVALIDARG;
    *stream = nullptr;
    if (data == nullptr && size != 0) return E_INVALIDARG;
    try {
        // With NULL data and size 0 both ends of the range are NULL, which makes an empty vector.
        const auto* bytes = static_cast<const BYTE*>(data);
        *stream = new CMemoryStream(std::vector<BYTE>(bytes, bytes + size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace zep
