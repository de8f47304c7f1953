/*
 * Turns a ZIP archive into a sequence of member files, one for each successful Produce call. Open
 * creates the shared state and finds where the walk begins; Produce then gives the archive
 * comment, and for each entry its file comment before its data. ReadNextEntry fills the state with
 * the entry's positions and sizes, CopyStored or InflateRaw writes the bytes, and Finish hands the
 * file out or deletes it. Content left out because of a limit is recorded in shortfall_. EndWalk
 * drops the state, after which Produce reports the end until another Open succeeds.
 */
#include "zip_handler.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "container_bytes.h"
#include "inflate_stream.h"
#include "zep/debug.h"
#include "zep/text.h"

// What one archive's walk keeps between members. The buffers live here, not on the stack, so
// that nested archives on one thread stay small per level.
struct ZipArchiveState {
    DWORD size = 0;
    std::uint64_t start = 0;             // of the archive in the object
    std::uint64_t directory = 0;         // the next central entry
    std::int64_t entries = -1;           // -1: a walk of local headers
    std::int64_t nextIndex = 0;
    // Where the current entry's data ends. It is the next header's position when the walk has no
    // usable directory entry to give one.
    std::uint64_t nextLocal = 0;
    std::uint64_t archiveCommentPosition = 0;
    DWORD archiveCommentLength = 0;      // not 0 while the archive comment is pending

    // The current entry.
    bool hasCentral = false;
    // Overwritten even by a read that turns out not to be a central entry, so its fields count
    // only while hasCentral is true.
    BYTE central[ZIP_CENTRAL_BYTES] = {};
    BYTE local[ZIP_LOCAL_BYTES] = {};
    std::uint64_t dataStart = 0;
    DWORD compressed = 0;
    DWORD uncompressed = 0;
    bool sizeUnknown = false;            // streamed: the data reaches up to the object's end
    std::uint64_t fileCommentPosition = 0;
    DWORD fileCommentLength = 0;
    bool entryPending = false;           // read, not yet handed out
    bool fileCommentPending = false;
    char name[ZIP_NAME_BYTES] = {};
    DWORD nameLength = 0;
    // Kept apart from name, which holds at most 496 bytes: the slash that marks a folder may lie
    // beyond them.
    char lastNameByte = 0;

    BYTE scratch[ZIP_SEARCH_WINDOW] = {};
    // Also zlib's input during InflateRaw, so it must not be refilled while the stream still has
    // unread bytes in it.
    BYTE readBuffer[4096] = {};
    BYTE writeBuffer[32768] = {};
};

namespace {

// Collects output and writes it to the member file in large pieces.
class CPieceWriter {
public:
    CPieceWriter(CMemberFile& file, BYTE* buffer, DWORD capacity)
        : file_(file), buffer_(buffer), capacity_(capacity) {}
    // False once a write failed; nothing more is taken then.
    bool Put(const BYTE* bytes, DWORD length) {
        while (ok_ && length > 0) {
            // Never 0: a full buffer is flushed at once, so there is room on each pass and the
            // loop moves forward.
            const DWORD take = std::min(length, capacity_ - filled_);
            std::copy(bytes, bytes + take, buffer_ + filled_);
            filled_ += take;
            bytes += take;
            length -= take;
            if (filled_ == capacity_) Flush();
        }
        return ok_;
    }
    // Put writes out full buffers only, so a caller must end with Flush or the last partial piece
    // is lost.
    bool Flush() {
        if (ok_ && filled_ > 0) {
            ok_ = WriteAll(file_, written_, buffer_, filled_) == ZEP_RC_OK;
            written_ += filled_;
            filled_ = 0;
        }
        return ok_;
    }

private:
    CMemberFile& file_;
    BYTE* buffer_;
    DWORD capacity_;
    DWORD filled_ = 0;
    DWORD written_ = 0;
    bool ok_ = true;
};

}  // namespace

ZipHandler::ZipHandler() : CExtractingHandler(ZEP_RC_END_OF_OBJECT) {}
// Defined here because the unique_ptr member needs the complete ZipArchiveState to delete it, and
// the header only declares that type.
ZipHandler::~ZipHandler() = default;

bool ZipHandler::Open(IoObject* object) {
    if (object == nullptr) return false;
    DWORD size = 0;
    // An object of 22 bytes has room for an end record and nothing else, so the smallest size
    // accepted is 23.
    if (object->GetSize(&size) != ZEP_RC_OK || size < ZIP_END_RECORD_BYTES + 1) return false;
    state_.reset(new (std::nothrow) ZipArchiveState());
    if (state_ == nullptr) return false;
    object_ = object;
    state_->size = size;
    if (FindArchive()) return true;
    state_.reset();
    return false;
}

// Tries three starting points in turn: an end record in the last 22 bytes, which fits an archive
// without a comment, then a backward search for one, then a local header at offset 0. An end
// record in those last bytes whose directory offset is 0 or beyond the object refuses the object
// at once; a wrong signature at the directory only leads to the next attempt.
bool ZipHandler::FindArchive() {
    ZipArchiveState& s = *state_;
    BYTE end[ZIP_END_RECORD_BYTES];
    if (ReadExactly(*object_, s.size - ZIP_END_RECORD_BYTES, end, sizeof(end)) && Le32(end) == ZIP_SIG_END) {
        const std::uint64_t directory = s.start + Le32(end + 16);
        if (directory == 0 || directory >= s.size) return false;
        BYTE signature[4];
        if (ReadExactly(*object_, directory, signature, 4) && Le32(signature) == ZIP_SIG_CENTRAL) {
            s.directory = directory;
            s.entries = Le16(end + 8);
            return true;
        }
    }
    return SearchEndRecord() || BeginsWithLocalHeader();
}

bool ZipHandler::SearchEndRecord() {
    ZipArchiveState& s = *state_;
    std::uint64_t windowEnd = s.size;
    DWORD failed = 0;
    for (;;) {
        // Windows run from the object's end to its start. In an object of 5000 bytes the first
        // covers 2952 to 4999 and the second 907 to 2954; the one that reaches offset 0 may be
        // shorter.
        const std::uint64_t windowStart = windowEnd > ZIP_SEARCH_WINDOW ? windowEnd - ZIP_SEARCH_WINDOW : 0;
        const auto length = static_cast<DWORD>(windowEnd - windowStart);
        if (length < 4 || !ReadExactly(*object_, windowStart, s.scratch, length)) return false;
        // Starts at length - 4, the last place a whole signature fits, and goes down to 0. The
        // length check above keeps this unsigned subtraction from wrapping.
        for (DWORD p = length - 4 + 1; p-- > 0;) {
            if (Le32(s.scratch + p) != ZIP_SIG_END) {
                if (++failed >= ZIP_SEARCH_POSITIONS) return false;
                continue;
            }
            // The first match decides.
            const std::uint64_t record = windowStart + p;
            BYTE end[ZIP_END_RECORD_BYTES];
            // The signature may match within the last 21 bytes, where no whole end record fits.
            // Passing this test also keeps the room computed below from going negative.
            if (record + ZIP_END_RECORD_BYTES > s.size ||
                !ReadExactly(*object_, record, end, sizeof(end)))
                return false;
            const std::uint64_t directory = s.start + Le32(end + 16);
            BYTE signature[4];
            if (directory >= s.size || !ReadExactly(*object_, directory, signature, 4) ||
                Le32(signature) != ZIP_SIG_CENTRAL)
                return false;
            s.directory = directory;
            s.entries = Le16(end + 8);
            s.archiveCommentPosition = record + ZIP_END_RECORD_BYTES;
            const std::uint64_t room = s.size - s.archiveCommentPosition;
            // The stored comment length may reach past the object's end, so it is cut to the bytes
            // present. With no room left it becomes 0 and no comment is pending.
            s.archiveCommentLength = static_cast<DWORD>(std::min<std::uint64_t>(Le16(end + 20), room));
            return true;
        }
        if (windowStart == 0) return false;
        // The overlap of 3 bytes catches a signature that straddles two windows, and no position
        // is tested twice. With a window starting at 2952, a signature at 2951 ends at 2954 and is
        // the first one tested in the next window.
        windowEnd = windowStart + 3;  // the next window starts 2045 bytes earlier
    }
}

bool ZipHandler::BeginsWithLocalHeader() {
    ZipArchiveState& s = *state_;
    BYTE local[ZIP_LOCAL_BYTES];
    if (!ReadExactly(*object_, 0, local, sizeof(local)) || Le32(local) != ZIP_SIG_LOCAL) return false;
    // Offset 4 holds the version needed to extract, times ten, so 21 stands for 2.1; offset 8
    // holds the compression method.
    if (Le16(local + 4) > 21 || Le16(local + 8) > 9) return false;
    const DWORD compressed = Le32(local + 18);
    // A compressed size of 0 passes, because a streamed entry has zero sizes in its local header.
    if (compressed >= 1 && compressed <= ZIP_BOMB_COMPRESSED && Le32(local + 22) > ZIP_BOMB_UNCOMPRESSED)
        return false;
    s.entries = -1;
    s.nextLocal = 0;
    return true;
}

void ZipHandler::EndWalk() { state_.reset(); }

int ZipHandler::Produce(IoObject** child) {
    if (state_ == nullptr) return ZEP_RC_END_OF_OBJECT;  // not opened
    ZipArchiveState& s = *state_;
    if (s.archiveCommentLength != 0) {
        const DWORD length = s.archiveCommentLength;
        // Cleared before the extraction, so the comment is tried once even if that fails, and the
        // next call goes on to the entries.
        s.archiveCommentLength = 0;
        return ExtractBytes(s.archiveCommentPosition, length, u"archive comment", child);
    }
    // Every pass reads a new entry, and every entry moves the walk forward, so this ends.
    for (;;) {
        // An entry with a file comment takes two calls: for a.txt the first gives a.txt.comment
        // and leaves the entry pending, the second gives a.txt without reading a new header.
        if (!s.entryPending) {
            const int rc = ReadNextEntry();
            if (rc != ZEP_RC_OK) return rc;
            s.entryPending = true;
            s.fileCommentPending = s.hasCentral && s.fileCommentLength != 0;
        }
        if (s.fileCommentPending) {
            s.fileCommentPending = false;
            std::u16string display = zep::Utf8ToWide(std::string_view(s.name, s.nameLength));
            // Cut before the suffix is added, so a long name cannot push .comment off the end.
            if (display.size() > ZIP_DISPLAY_CHARS) display.resize(ZIP_DISPLAY_CHARS);
            display += u".comment";
            return ExtractBytes(s.fileCommentPosition, s.fileCommentLength, display, child);
        }
        s.entryPending = false;
        // Tested after the file comment, so a folder's comment is still handed out.
        if (s.lastNameByte == '/') continue;  // a folder
        return ExtractEntry(child);
    }
}

int ZipHandler::ReadNextEntry() {
    ZipArchiveState& s = *state_;
    // A walk of local headers has no count and ends where no further local header can be read.
    if (s.entries >= 0 && s.nextIndex >= s.entries) return ZEP_RC_END_OF_OBJECT;
    s.hasCentral = false;
    std::uint64_t localPosition = s.nextLocal;
    if (s.entries >= 0) {
        ++s.nextIndex;
        BYTE* c = s.central;
        if (ReadExactly(*object_, s.directory, c, ZIP_CENTRAL_BYTES) && Le32(c) == ZIP_SIG_CENTRAL) {
            const std::uint64_t nameAndExtra = ZIP_CENTRAL_BYTES + std::uint64_t{Le16(c + 28)} + Le16(c + 30);
            s.fileCommentPosition = s.directory + nameAndExtra;
            s.fileCommentLength = Le16(c + 32);
            // Moves on before the local header is looked at. For a name of 8 bytes, no extra field
            // and a comment of 5, the comment lies 54 bytes into the entry and the next entry 59.
            s.directory += nameAndExtra + s.fileCommentLength;
            s.hasCentral = true;
            localPosition = s.start + Le32(c + 42);
        } else if (ReadExactly(*object_, s.nextLocal, c, ZIP_CENTRAL_BYTES) && Le32(c) == ZIP_SIG_CENTRAL) {
            // A central entry where the next local header was due: step over it.
            localPosition = s.nextLocal + ZIP_CENTRAL_BYTES + Le16(c + 28) + Le16(c + 30) + Le16(c + 32) +
                            s.start + ZIP_END_RECORD_BYTES;
        } else {
            // The directory has broken off: from here on the walk follows local headers, starting
            // at nextLocal, which localPosition already holds.
            s.entries = -1;
        }
    }

    BYTE signature[4];
    if (!ReadExactly(*object_, localPosition, signature, 4)) return ZEP_RC_END_OF_OBJECT;
    // A data descriptor may stand between streamed data and the next header: signature, checksum
    // and two sizes, 4 bytes each.
    if (Le32(signature) == ZIP_SIG_DESCRIPTOR) localPosition += 16;
    BYTE* l = s.local;
    if (!ReadExactly(*object_, localPosition, l, ZIP_LOCAL_BYTES) || Le32(l) != ZIP_SIG_LOCAL)
        return ZEP_RC_END_OF_OBJECT;

    const DWORD nameLength = Le16(l + 26);
    // Uses the local header's own name and extra lengths, since the extra field in the directory
    // may have another length.
    s.dataStart = localPosition + ZIP_LOCAL_BYTES + nameLength + Le16(l + 28);
    const DWORD localCompressed = Le32(l + 18);
    const DWORD localUncompressed = Le32(l + 22);
    const DWORD centralCompressed = s.hasCentral ? Le32(s.central + 20) : 0;
    const DWORD centralUncompressed = s.hasCentral ? Le32(s.central + 24) : 0;
    // The directory's sizes win unless they are 0, as the local header of a streamed entry may
    // hold zeros.
    s.compressed = centralCompressed != 0 ? centralCompressed : localCompressed;
    s.uncompressed = centralUncompressed != 0 ? centralUncompressed : localUncompressed;
    // Only a streamed entry that no directory describes has its sizes after its data; an empty
    // member that the directory lists is just empty.
    s.sizeUnknown = s.compressed == 0 && !s.hasCentral && (Le16(l + 6) & 0x8) != 0;
    if (s.sizeUnknown)
        s.compressed = s.dataStart < s.size ? static_cast<DWORD>(s.size - s.dataStart) : 0;
    s.nextLocal = s.dataStart + s.compressed;

    s.nameLength = std::min(nameLength, ZIP_NAME_BYTES);
    if (s.nameLength > 0 &&
        !ReadExactly(*object_, localPosition + ZIP_LOCAL_BYTES, s.name, s.nameLength))
        return ZEP_RC_END_OF_OBJECT;
    s.lastNameByte = s.nameLength > 0 ? s.name[s.nameLength - 1] : 0;
    // For a name of 600 bytes, 496 are kept and byte 599 is read separately for the folder test.
    if (nameLength > s.nameLength &&
        !ReadExactly(*object_, localPosition + ZIP_LOCAL_BYTES + nameLength - 1, &s.lastNameByte, 1))
        return ZEP_RC_END_OF_OBJECT;
    if (nameLength == 0) OutputDebugStringA("fakeName\n");
    return ZEP_RC_OK;
}

int ZipHandler::ExtractEntry(IoObject** child) {
    ZipArchiveState& s = *state_;
    const BYTE* l = s.local;
    // Takes the larger claim of the two headers, so a small size in one does not hide a large size
    // in the other. A claim of 300,000,000 bytes from 900,000 ends the walk here; the same claim
    // from 2,000,000 goes on.
    const DWORD largestUncompressed = std::max(Le32(l + 22), s.hasCentral ? Le32(s.central + 24) : 0u);
    const DWORD largestCompressed = std::max(Le32(l + 18), s.hasCentral ? Le32(s.central + 20) : 0u);
    if (largestUncompressed > ZIP_BOMB_UNCOMPRESSED && largestCompressed <= ZIP_BOMB_COMPRESSED) {
        shortfall_ = ZEP_ERROR_LIMIT_MEMBER_SIZE;
        return ZEP_RC_END_OF_OBJECT;
    }
    // With a directory entry both headers must have the encryption bit set; without one the local
    // header decides alone.
    const bool encrypted = (Le16(l + 6) & 0x1) != 0 && (!s.hasCentral || (Le16(s.central + 8) & 0x1) != 0);
    const std::uint16_t method = Le16(l + 8);
    // Nothing is extracted for a member that cannot be read, and that ends the walk.
    if (encrypted || (method != 0 && method != 8 && method != 9)) {
        shortfall_ = ZEP_ERROR_UNSUPPORTED_MEMBER;
        return ZEP_RC_BAD_RECORD;
    }

    std::u16string display = zep::Utf8ToWide(std::string_view(s.name, s.nameLength));
    if (display.size() > ZIP_DISPLAY_CHARS) display.resize(ZIP_DISPLAY_CHARS);
    CMemberFile file;
    int rc = members_.CreateMember(file);
    // No member file exists yet, so there is nothing for Finish to delete.
    if (rc != ZEP_RC_OK) return rc;
    if (method == 0)
        rc = CopyStored(file, s.dataStart, s.compressed);
    else
        rc = InflateRaw(file, s.dataStart, s.compressed, s.sizeUnknown ? MEMBER_FILE_MAX_BYTES : s.uncompressed);
    return Finish(file, rc, display, child);
}

int ZipHandler::Finish(CMemberFile& file, int rc, std::u16string_view display, IoObject** child) {
    file.Close();
    // A member cut short would be scanned as if whole: it is not handed out.
    if (rc != ZEP_RC_OK) {
        members_.DeleteMember();
        return rc;
    }
    return HandOut(display, child);
}

int ZipHandler::ExtractBytes(std::uint64_t position, DWORD length, std::u16string_view display,
                             IoObject** child) {
    CMemberFile file;
    const int rc = members_.CreateMember(file);
    if (rc != ZEP_RC_OK) return rc;
    return Finish(file, CopyStored(file, position, length), display, child);
}

int ZipHandler::CopyStored(CMemberFile& file, std::uint64_t position, DWORD length) {
    ZipArchiveState& s = *state_;
    CPieceWriter writer(file, s.writeBuffer, sizeof(s.writeBuffer));
    DWORD left = std::min(length, memberLimit_);
    // The part within the limit is still copied and handed out; shortfall_ records that the rest
    // is left out.
    if (length > left) shortfall_ = ZEP_ERROR_LIMIT_MEMBER_SIZE;
    while (left > 0) {
        const DWORD read = ReadUpTo(*object_, position, s.readBuffer,
                                    std::min<DWORD>(left, sizeof(s.readBuffer)));
        if (read == 0) break;  // the object ends first
        if (!writer.Put(s.readBuffer, read)) return ZEP_RC_SHORT_WRITE;
        position += read;
        left -= read;
    }
    return writer.Flush() ? ZEP_RC_OK : ZEP_RC_SHORT_WRITE;
}

int ZipHandler::InflateRaw(CMemberFile& file, std::uint64_t position, DWORD length, DWORD limit) {
    ZipArchiveState& s = *state_;
    CInflateStream inflater(-MAX_WBITS);  // raw deflate data
    if (!inflater.Ready()) return ZEP_RC_NO_MEMORY;
    z_stream& z = inflater.Stream();
    CPieceWriter writer(file, s.writeBuffer, sizeof(s.writeBuffer));
    // Must be worked out before limit is lowered: it tells a stop at memberLimit_ from a stop at
    // the declared size, which is not by itself a shortfall.
    const bool outputCapped = limit > memberLimit_;
    limit = std::min(limit, memberLimit_);
    DWORD inputLeft = std::min(length, ZIP_INFLATE_INPUT_MAX);
    // For 200,000 bytes of data only the first 131,072 are read, and this becomes true.
    const bool inputCapped = length > inputLeft;
    bool streamOver = false;
    DWORD produced = 0;
    BYTE* input = s.readBuffer;
    BYTE output[ZIP_INFLATE_PIECE];
    while (produced < limit) {
        // Refilled only once zlib has used up the buffer, since next_in still points into it until
        // then.
        if (z.avail_in == 0) {
            if (inputLeft == 0) break;
            const DWORD read = ReadUpTo(*object_, position, input, std::min(inputLeft, ZIP_INFLATE_PIECE));
            if (read == 0) break;
            position += read;
            inputLeft -= read;
            z.next_in = input;
            z.avail_in = read;
        }
        z.next_out = output;
        // Never offers zlib more room than the limit leaves: a limit of 1300 gives pieces of at
        // most 512, 512 and 276 bytes.
        z.avail_out = std::min(limit - produced, ZIP_INFLATE_PIECE);
        const int rc = inflate(&z, Z_NO_FLUSH);
        // produced has not changed since avail_out was set, so the same minimum less the room left
        // over is what this call wrote.
        const DWORD piece = std::min(limit - produced, ZIP_INFLATE_PIECE) - z.avail_out;
        if (piece > 0 && !writer.Put(output, piece)) return ZEP_RC_SHORT_WRITE;
        produced += piece;
        if (rc != Z_OK) {  // the end of the stream, or bad data: keep what came out
            streamOver = true;
            break;
        }
    }
    // Output stopped at the member's bound, or input at its cap, before the stream was over.
    if (!streamOver && ((outputCapped && produced >= limit) || (inputCapped && inputLeft == 0)))
        shortfall_ = ZEP_ERROR_LIMIT_MEMBER_SIZE;
    return writer.Flush() ? ZEP_RC_OK : ZEP_RC_SHORT_WRITE;
}
