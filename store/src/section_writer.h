// Writes a section's serialized form: little-endian integers packed without gaps, strings
// with their terminator and nothing after it. Once a value does not fit, the writer stays
// failed and writes nothing more.
#pragma once

#include <cstring>

#include "zep/wintypes.h"

class CSectionWriter {
public:
    CSectionWriter(BYTE* out, DWORD room) : out_(out), room_(out ? room : 0) {}

    void PutU16(WORD value) { Put(&value, sizeof(value)); }
    void PutU32(DWORD value) { Put(&value, sizeof(value)); }
    void PutBytes(const void* data, DWORD length) { Put(data, length); }
    // The string of a field of `width` characters, cut to width - 1 when it lacks a
    // terminator, then the terminator.
    void PutString(const WCHAR* field, DWORD width) {
        DWORD length = 0;
        while (length + 1 < width && field[length] != 0) ++length;
        Put(field, length * sizeof(WCHAR));
        PutU16(0);
    }

    bool Ok() const { return ok_; }
    DWORD Length() const { return length_; }

private:
    void Put(const void* data, DWORD length) {
        if (!ok_) return;
        if (length > room_ - length_) {
            ok_ = false;
            return;
        }
        if (length) std::memcpy(out_ + length_, data, length);
        length_ += length;
    }

    BYTE* out_;
    DWORD room_;
    DWORD length_ = 0;
    bool ok_ = true;
};
