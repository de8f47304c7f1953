/*
 * Presents a caller's memory block as an I/O object, working on the block in place. Reads and
 * writes are clipped at the current size, which SetSize can move anywhere up to the capacity fixed
 * at construction.
 */
#include "zep/engine/io_object.h"

#include <algorithm>
#include <cstring>

MemoryIoObject::MemoryIoObject(void* address, DWORD size)
    : address_(static_cast<BYTE*>(address)), capacity_(address ? size : 0), size_(capacity_) {}

int MemoryIoObject::ReadAt(DWORD offset, void* buffer, DWORD length, DWORD* count) {
    if (count != nullptr) *count = 0;
    if (buffer == nullptr || count == nullptr || length == 0) return ZEP_RC_BAD_ARGUMENT;
    // An offset equal to the size succeeds with a count of 0; only one beyond it is an error. With
    // size 10, offset 8 and length 4, 2 bytes are transferred.
    if (offset > size_) return ZEP_RC_END_OF_OBJECT;
    const DWORD n = std::min(size_ - offset, length);
    if (n != 0) std::memcpy(buffer, address_ + offset, n);
    *count = n;
    return ZEP_RC_OK;
}

int MemoryIoObject::WriteAt(DWORD offset, const void* buffer, DWORD length, DWORD* count) {
    if (count != nullptr) *count = 0;
    if (buffer == nullptr || count == nullptr || length == 0) return ZEP_RC_BAD_ARGUMENT;
    if (offset > size_) return ZEP_RC_END_OF_OBJECT;
    const DWORD n = std::min(size_ - offset, length);
    // The source may overlap the block itself, which memcpy would not allow.
    if (n != 0) std::memmove(address_ + offset, buffer, n);
    *count = n;
    return ZEP_RC_OK;
}

int MemoryIoObject::GetSize(DWORD* size) {
    if (size == nullptr) return ZEP_RC_BAD_ARGUMENT;
    *size = size_;
    return ZEP_RC_OK;
}

int MemoryIoObject::SetSize(DWORD size) {
    // Growing would let reads and writes run past the caller's block.
    if (size > capacity_) return ZEP_RC_BAD_ARGUMENT;
    // The bytes beyond a smaller size are not cleared, so growing again brings them back.
    size_ = size;
    return ZEP_RC_OK;
}
