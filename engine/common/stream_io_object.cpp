/*
 * Adapts a COM IStream to the I/O object interface. Each read or write first seeks to its own
 * absolute offset, so it does not depend on where an earlier call left the stream; a null stream
 * gives an I/O failure.
 */
#include "zep/engine/io_object.h"

#include "zep/objbase.h"

StreamIoObject::StreamIoObject(IStream* stream) : stream_(stream) {}

namespace {

// The position may be null when the caller does not need it. Any answer other than S_OK counts as
// failure.
bool SeekStream(IStream* stream, LONGLONG move, DWORD origin, ULARGE_INTEGER* position) {
    LARGE_INTEGER distance;
    distance.QuadPart = move;
    return stream->Seek(distance, origin, position) == S_OK;
}

}  // namespace

int StreamIoObject::ReadAt(DWORD offset, void* buffer, DWORD length, DWORD* count) {
    if (count != nullptr) *count = 0;
    if (buffer == nullptr || count == nullptr || length == 0) return ZEP_RC_BAD_ARGUMENT;
    if (stream_ == nullptr) return ZEP_RC_IO_FAILURE;
    // The unsigned offset widens to 64 bits, so offsets from 2 GiB on stay positive.
    if (!SeekStream(stream_, offset, STREAM_SEEK_SET, nullptr)) return ZEP_RC_IO_FAILURE;
    ULONG read = 0;
    // A stream may answer a read that meets its end with S_FALSE and the bytes it read.
    if (FAILED(stream_->Read(buffer, length, &read))) return ZEP_RC_IO_FAILURE;
    *count = read;
    return ZEP_RC_OK;
}

int StreamIoObject::WriteAt(DWORD offset, const void* buffer, DWORD length, DWORD* count) {
    if (count != nullptr) *count = 0;
    if (buffer == nullptr || count == nullptr || length == 0) return ZEP_RC_BAD_ARGUMENT;
    if (stream_ == nullptr) return ZEP_RC_IO_FAILURE;
    if (!SeekStream(stream_, offset, STREAM_SEEK_SET, nullptr)) return ZEP_RC_IO_FAILURE;
    ULONG written = 0;
    // A success code may still come with fewer bytes than asked, so the caller must compare the
    // count with the length.
    if (FAILED(stream_->Write(buffer, length, &written))) return ZEP_RC_IO_FAILURE;
    *count = written;
    return ZEP_RC_OK;
}

// Finds the size by seeking to the end, then puts the stream back where it was. A size that does
// not fit in 32 bits is reported as 0xFFFFFFFF, so a 5 GiB stream gives that value.
int StreamIoObject::GetSize(DWORD* size) {
    if (size == nullptr) return ZEP_RC_BAD_ARGUMENT;
    if (stream_ == nullptr) return ZEP_RC_IO_FAILURE;
    ULARGE_INTEGER current{};
    ULARGE_INTEGER end{};
    if (!SeekStream(stream_, 0, STREAM_SEEK_CUR, &current)) return ZEP_RC_IO_FAILURE;
    if (!SeekStream(stream_, 0, STREAM_SEEK_END, &end)) return ZEP_RC_IO_FAILURE;
    // If this seek fails, the stream is left at its end, and the call fails although the size is
    // known.
    if (!SeekStream(stream_, static_cast<LONGLONG>(current.QuadPart), STREAM_SEEK_SET, nullptr))
        return ZEP_RC_IO_FAILURE;
    *size = end.QuadPart > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(end.QuadPart);
    return ZEP_RC_OK;
}

int StreamIoObject::SetSize(DWORD size) {
    if (stream_ == nullptr) return ZEP_RC_IO_FAILURE;
    ULARGE_INTEGER newSize;
    newSize.QuadPart = size;
    return stream_->SetSize(newSize) == S_OK ? ZEP_RC_OK : ZEP_RC_IO_FAILURE;
}
