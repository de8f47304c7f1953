#include "sis_handler.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "container_bytes.h"
#include "inflate_stream.h"
#include "zep/text.h"

namespace {

// Header fields.
constexpr DWORD kUid2 = 4;
constexpr DWORD kUid3 = 8;
constexpr DWORD kLanguages = 18;
constexpr DWORD kFiles = 20;
constexpr DWORD kOptions = 36;
constexpr DWORD kFileTable = 52;

constexpr DWORD kPieceBytes = 4096;
constexpr DWORD kCurePieceBytes = 1024;

// A zlib stream header: deflate, a window zlib can take, no preset dictionary (which the
// package could not give us), and the check bits.
bool IsZlibHeader(const BYTE* p) {
    const unsigned cmf = p[0];
    const unsigned flg = p[1];
    return (cmf & 0x0F) == Z_DEFLATED && (cmf >> 4) <= 7 && (flg & 0x20) == 0 &&
           ((cmf << 8) | flg) % 31 == 0;
}

// Appends to a member file, no further than limit bytes: false when the file is full (what fits
// was written) or a write failed (*rc set).
bool Append(CMemberFile& file, DWORD& written, const BYTE* data, DWORD length, DWORD limit, int* rc) {
    const DWORD room = limit > written ? limit - written : 0;
    const DWORD take = std::min(length, room);
    if (take > 0) {
        *rc = WriteAll(file, written, data, take);
        if (*rc != ZEP_RC_OK) return false;
        written += take;
    }
    return take == length;
}

}  // namespace

std::uint16_t SisHandler::Header16(DWORD offset) const { return Le16(header_ + offset); }
std::uint32_t SisHandler::Header32(DWORD offset) const { return Le32(header_ + offset); }
std::uint32_t SisHandler::Languages() const { return Header16(kLanguages); }

bool SisHandler::Open(IoObject* object) {
    if (object == nullptr) return false;
    if (!ReadExactly(*object, 0, header_, SIS_HEADER_BYTES)) return false;
    if (object->GetSize(&size_) != ZEP_RC_OK || size_ == 0) return false;
    const std::uint32_t uid2 = Header32(kUid2);
    if (Header32(kUid3) != SIS_UID3 || (uid2 != SIS_UID2_RELEASE5 && uid2 != SIS_UID2_RELEASE6))
        return false;
    if (Header32(kFileTable) >= size_ || Header16(kFiles) == 0) return false;
    release6_ = uid2 == SIS_UID2_RELEASE6;
    return true;
}

// A walk that ended stays ended (the base sees to it): the cursor no longer stands on a record.
int SisHandler::Produce(IoObject** child) {
    ++nextCalls_;
    int rc = MoveToNextMember();
    if (rc != ZEP_RC_OK) return rc;

    CMemberFile file;
    rc = Extract(file);
    file.Close();
    if (rc != ZEP_RC_OK) {
        members_.DeleteMember();  // never handed out: nothing of it stays behind
        return rc;
    }

    // The stored name names the member in reports only; the file has a name of our own.
    const std::u16string_view destination(destination_, zep::WideLength(destination_));
    return HandOut(destination.substr(destination.rfind(u'\\') + 1), child);
}

int SisHandler::MoveToNextMember() {
    if (damaged_) return ZEP_RC_NO_MORE_MEMBERS;
    if (nextCalls_ == 1) return ReadRecordsFrom(Header32(kFileTable));
    if (cursor_.language < cursor_.lastLanguage) {
        ++cursor_.language;
        return ZEP_RC_OK;
    }
    return ReadRecordsFrom(cursor_.Offset() + cursor_.Size(Languages(), release6_));
}

int SisHandler::ReadRecordsFrom(std::uint64_t offset) {
    const bool first = nextCalls_ == 1;
    for (;;) {
        if (cursor_.recordNumber >= Header16(kFiles)) return ZEP_RC_NO_MORE_MEMBERS;
        if (!cursor_.Read(*object_, size_, offset)) return ZEP_RC_NO_MORE_MEMBERS;
        ++cursor_.recordNumber;
        const std::uint32_t copies = cursor_.IsFile() ? cursor_.Copies(Languages()) : 0;
        if (copies > 0) {
            cursor_.language = 0;
            cursor_.lastLanguage = copies - 1;
            ReadDestinationName();
            if (zep::WideLength(destination_) == 0 ||
                std::u16string_view(destination_).find(u'\\') == std::u16string_view::npos)
                return ZEP_RC_NO_MORE_MEMBERS;
            return ZEP_RC_OK;
        }
        // Options, conditions, and a file record without languages: stepped over by size.
        const std::uint64_t step = cursor_.Size(Languages(), release6_);
        if (step == 0) return first ? ZEP_RC_NO_MORE_MEMBERS : ZEP_RC_BAD_DATA;
        // Every size is at least 4 and is added in 64 bits: the walk only moves forward.
        offset += step;
    }
}

void SisHandler::ReadDestinationName() {
    destination_[0] = 0;
    const std::uint32_t length = cursor_.Word(SIS_WORD_DESTINATION_NAME_LENGTH);
    const std::uint32_t offset = cursor_.Word(SIS_WORD_DESTINATION_NAME_OFFSET);
    if ((Header16(kOptions) & SIS_OPTION_UNICODE) != 0) {
        BYTE bytes[SIS_DESTINATION_CHARS * 2];
        const DWORD wanted = std::min<std::uint32_t>(length / 2, SIS_DESTINATION_CHARS) * 2;
        const DWORD got = wanted == 0 ? 0 : ReadUpTo(*object_, offset, bytes, wanted);
        DWORD chars = 0;
        for (; chars < got / 2; ++chars) {
            const WCHAR c = Le16(bytes + 2 * chars);
            if (c == 0) break;
            destination_[chars] = c;
        }
        destination_[chars] = 0;
        return;
    }
    // Narrow names are in the package's code page.
    char bytes[SIS_DESTINATION_CHARS];
    const DWORD wanted = std::min<std::uint32_t>(length, SIS_DESTINATION_CHARS);
    const DWORD got = wanted == 0 ? 0 : ReadUpTo(*object_, offset, bytes, wanted);
    const std::string_view narrow(bytes, std::find(bytes, bytes + got, '\0') - bytes);
    zep::WideCopy(destination_, SIS_DESTINATION_CHARS + 1, zep::AnsiToWide(narrow));
}

int SisHandler::Extract(CMemberFile& file) {
    const std::uint64_t record = cursor_.Offset();
    const std::uint64_t copies = cursor_.Copies(Languages());
    const std::uint64_t lengthField = record + SIS_RECORD_HEAD_BYTES + 4ull * cursor_.language;
    const std::uint64_t offsetField = lengthField + 4 * copies;
    dataOffset_ = 0;
    dataLength_ = 0;
    lengthField_ = 0;

    BYTE word[4];
    if (!ReadExactly(*object_, lengthField, word, sizeof(word))) return ZEP_RC_BAD_DATA;
    const DWORD length = Le32(word);
    lengthField_ = static_cast<DWORD>(lengthField);  // read, so within the object
    if (length == 0) return members_.CreateMember(file);  // an empty member
    if (!ReadExactly(*object_, offsetField, word, sizeof(word))) return ZEP_RC_BAD_DATA;
    const DWORD offset = Le32(word);
    if (offset < cursor_.Word(SIS_WORD_SOURCE_NAME_OFFSET)) return ZEP_RC_BAD_DATA;
    if (std::uint64_t{offset} + length > size_) {
        damaged_ = true;
        return ZEP_RC_NO_MORE_MEMBERS;
    }
    dataOffset_ = offset;
    dataLength_ = length;

    const int rc = members_.CreateMember(file);
    if (rc != ZEP_RC_OK) return rc;
    // Bit 3 says the files are stored plain. Without it they are inflated, unless a file does
    // not begin as a zlib stream: then it is stored plain all the same.
    BYTE head[2];
    if ((Header16(kOptions) & SIS_OPTION_NOT_COMPRESSED) == 0 && length >= 2 &&
        ReadExactly(*object_, offset, head, sizeof(head)) && IsZlibHeader(head))
        return Inflate(file, offset, length);
    return CopyStored(file, offset, length);
}

int SisHandler::Cut(int rc) {
    // A full member file is handed out as far as it goes, and said to be cut.
    if (rc == ZEP_RC_OK) shortfall_ = ZEP_ERROR_LIMIT_MEMBER_SIZE;
    return rc;
}

int SisHandler::CopyStored(CMemberFile& file, DWORD offset, DWORD length) {
    BYTE piece[kPieceBytes];
    DWORD done = 0;
    DWORD written = 0;
    while (done < length) {
        const DWORD got = ReadUpTo(*object_, std::uint64_t{offset} + done, piece,
                                   std::min(kPieceBytes, length - done));
        if (got == 0) break;
        done += got;
        int rc = ZEP_RC_OK;
        if (!Append(file, written, piece, got, memberLimit_, &rc)) return Cut(rc);
    }
    return ZEP_RC_OK;
}

int SisHandler::Inflate(CMemberFile& file, DWORD offset, DWORD length) {
    CInflateStream inflater(MAX_WBITS);  // a zlib stream
    if (!inflater.Ready()) return ZEP_RC_NO_MEMORY;
    z_stream& stream = inflater.Stream();
    BYTE input[kPieceBytes];
    BYTE output[kPieceBytes];
    DWORD taken = 0;
    DWORD written = 0;
    bool streamOver = false;
    while (taken < length && !streamOver) {
        if (taken > SIS_INFLATE_INPUT_LIMIT) {
            shortfall_ = ZEP_ERROR_LIMIT_MEMBER_SIZE;  // the rest of the stream is not read
            break;
        }
        const DWORD got = ReadUpTo(*object_, std::uint64_t{offset} + taken, input,
                                   std::min(kPieceBytes, length - taken));
        if (got == 0) break;
        taken += got;
        stream.next_in = input;
        stream.avail_in = got;
        int z = Z_OK;
        do {
            stream.next_out = output;
            stream.avail_out = kPieceBytes;
            z = inflate(&stream, Z_NO_FLUSH);
            const DWORD produced = kPieceBytes - stream.avail_out;
            int rc = ZEP_RC_OK;
            if (!Append(file, written, output, produced, memberLimit_, &rc)) return Cut(rc);
        } while (z == Z_OK && stream.avail_out == 0);
        // The end of the stream, or broken data: the member is what was written.
        streamOver = z != Z_OK && z != Z_BUF_ERROR;
    }
    return ZEP_RC_OK;
}

int SisHandler::Cure(IoObject* object) {
    if (object == nullptr) return ZEP_RC_BAD_ARGUMENT;
    DWORD size = 0;
    if (object->GetSize(&size) != ZEP_RC_OK || size == 0 || dataLength_ >= size ||
        std::uint64_t{dataOffset_} + dataLength_ > size || std::uint64_t{lengthField_} + 4 > size)
        return ZEP_RC_BAD_RECORD;
    const BYTE zeros[kCurePieceBytes] = {};
    DWORD done = 0;
    while (done < dataLength_) {
        DWORD count = 0;
        const int rc = object->WriteAt(dataOffset_ + done, zeros,
                                       std::min(kCurePieceBytes, dataLength_ - done), &count);
        if (rc != ZEP_RC_OK) return rc;
        if (count == 0) return ZEP_RC_SHORT_WRITE;
        done += count;
    }
    DWORD count = 0;
    const int rc = object->WriteAt(lengthField_, zeros, 4, &count);
    if (rc != ZEP_RC_OK) return rc;
    return count == 4 ? ZEP_RC_OK : ZEP_RC_SHORT_WRITE;
}
