// Reads a section's serialized form with every length checked against the record, so that no
// stored count or missing terminator can read past its end. Once a value is missing, the
// reader stays failed.
#pragma once

#include <cstring>

#include "zep/wintypes.h"

class CSectionReader {
public:
    CSectionReader(const BYTE* in, DWORD length) : in_(in), length_(in ? length : 0) {}

    WORD GetU16() {
        WORD value = 0;
        Get(&value, sizeof(value));
        return value;
    }
    DWORD GetU32() {
        DWORD value = 0;
        Get(&value, sizeof(value));
        return value;
    }
    void GetBytes(void* out, DWORD length) { Get(out, length); }
    // A stored string with its terminator into a field of `width` characters: cut to
    // width - 1 and terminated; fails when the terminator is not inside the record.
    void GetString(WCHAR* field, DWORD width) {
        if (!ok_) return;
        DWORD chars = 0;
        for (;;) {
            if (Remaining() < sizeof(WCHAR)) {
                ok_ = false;
                return;
            }
            WCHAR c;
            std::memcpy(&c, in_ + position_, sizeof(c));
            position_ += sizeof(c);
            if (c == 0) break;
            if (chars + 1 < width) field[chars++] = c;
        }
        field[chars] = 0;
    }
    // A count of items of itemSize bytes that must all lie inside the record, or the reader
    // fails; 64-bit product, so that no count can wrap.
    bool HasItems(DWORD count, DWORD itemSize) {
        ok_ = ok_ && static_cast<ULONGLONG>(count) * itemSize <= Remaining();
        return ok_;
    }
    void Skip(DWORD length) {
        if (!ok_ || length > Remaining()) {
            ok_ = false;
            return;
        }
        position_ += length;
    }

    bool Ok() const { return ok_; }
    DWORD Remaining() const { return length_ - position_; }

private:
    void Get(void* out, DWORD length) {
        if (!ok_) return;
        if (length > Remaining()) {
            ok_ = false;
            return;
        }
        std::memcpy(out, in_ + position_, length);
        position_ += length;
    }

    const BYTE* in_;
    DWORD length_;
    DWORD position_ = 0;
    bool ok_ = true;
};
