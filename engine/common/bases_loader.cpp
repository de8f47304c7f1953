/*
 * Turns the tag stream of a bases file into grouped signature records and file type patterns.
 * LoadBasesFile reads the header, works out where the stream must stop, and passes a
 * CBasesStreamReader to a CBasesLoader that fills the caller's content. Run collects fields in one
 * working record and files it when its closing tag comes. OrderGroups must follow Run, because it
 * relies on the records still being in reading order.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "zep/engine/bases_file.h"

namespace {

// Everything not set here stays 0, so a record without a signature tag has signature length 0. The
// name length leaves out the terminating zero: 7 for "Unknown".
SignatureRecord WorkingRecordDefaults(std::uint16_t maxOffset) {
    SignatureRecord record{};
    record.nameLength = sizeof(BASES_DEFAULT_NAME) - 1;
    std::memcpy(record.name, BASES_DEFAULT_NAME, record.nameLength);
    record.maxOffset = maxOffset;
    record.group = BASES_DEFAULT_GROUP;
    return record;
}

// Keeps references to the reader and the content, so both must outlive it.
class CBasesLoader {
public:
    CBasesLoader(CBasesStreamReader& reader, BasesContent& content)
        : reader_(reader), content_(content) {
        groupIndex_.fill(-1);
    }

    // Fields may come in any order, and a repeated one overwrites the earlier value. The bytes 2,
    // 2, 4D, 5A, 0 at the start of a stream give a record named "Unknown" with a 2-byte signature,
    // maximum offset 30000 and group 255. A record still open when the stream ends is dropped, and
    // the result is still success.
    int Run() {
        SignatureRecord working = WorkingRecordDefaults(BASES_FIRST_MAX_OFFSET);
        for (;;) {
            std::uint8_t tag = 0;
            int rc = reader_.Next(&tag);
            if (rc == ZEP_RC_END_OF_OBJECT) return ZEP_RC_OK;  // the stream ended at the checksum
            if (rc != ZEP_RC_OK) return rc;
            switch (tag) {
                case BASES_TAG_END_OF_RECORD:
                    AddRecord(working);
                    // Starting afresh keeps the fields of one record from leaking into the next,
                    // and lowers the default maximum offset from 30000 to 1000.
                    working = WorkingRecordDefaults(BASES_LATER_MAX_OFFSET);
                    break;
                case BASES_TAG_NAME:
                    rc = ReadCounted(BASES_MAX_NAME, reinterpret_cast<std::uint8_t*>(working.name),
                                     &working.nameLength);
                    break;
                case BASES_TAG_SIGNATURE:
                    rc = ReadCounted(BASES_MAX_SIGNATURE, working.signature, &working.signatureLength);
                    break;
                case BASES_TAG_OPTION1: rc = ReadField(&working.option1); break;
                case BASES_TAG_OPTION2: rc = ReadField(&working.option2); break;
                case BASES_TAG_MIN_OFFSET: rc = ReadU16(&working.minOffset); break;
                case BASES_TAG_MAX_OFFSET: rc = ReadU16(&working.maxOffset); break;
                case BASES_TAG_GROUP: rc = ReadU16(&working.group); break;
                case BASES_TAG_FILE_TYPE: rc = ReadFileType(); break;
                case BASES_TAG_END_OF_BASES: return ZEP_RC_OK;
                default: return ZEP_RC_BAD_DATA;
            }
            if (rc != ZEP_RC_OK) return rc;
        }
    }

    // Puts every group into signature order, the record read later first among equals: the
    // records were appended in reading order, so reversing them and sorting stably does it.
    void OrderGroups() {
        for (SignatureGroup& group : content_.groups) {
            std::reverse(group.records.begin(), group.records.end());
            std::stable_sort(group.records.begin(), group.records.end(),
                             [](const SignatureRecord& a, const SignatureRecord& b) {
                                 // The comparison must be strict: with <= equal signatures would
                                 // break the ordering that the sort requires.
                                 return CompareSignatures(a.signature, a.signatureLength,
                                                          b.signature, b.signatureLength) < 0;
                             });
        }
    }

private:
    // A field byte: the end of the stream inside a field is damage, not an end.
    int ReadField(std::uint8_t* byte) {
        const int rc = reader_.Next(byte);
        return rc == ZEP_RC_END_OF_OBJECT ? ZEP_RC_BAD_DATA : rc;
    }

    // Low byte first: 30 75 gives 0x7530 = 30000. The value is left alone unless both bytes were
    // read.
    int ReadU16(std::uint16_t* value) {
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        int rc = ReadField(&low);
        if (rc == ZEP_RC_OK) rc = ReadField(&high);
        if (rc == ZEP_RC_OK) *value = static_cast<std::uint16_t>(low | (high << 8));
        return rc;
    }

    // A length byte of 1..limit and as many bytes. The field is written only when complete.
    int ReadCounted(DWORD limit, std::uint8_t* bytes, std::uint8_t* length) {
        std::uint8_t n = 0;
        int rc = ReadField(&n);
        if (rc != ZEP_RC_OK) return rc;
        if (n == 0 || n > limit) return ZEP_RC_BAD_DATA;
        // Sized for the largest of the limits passed in (64), so names of up to 32 bytes and
        // patterns of up to 8 fit too. A new caller with a higher limit would overrun it.
        std::uint8_t field[BASES_MAX_SIGNATURE];
        for (std::uint8_t i = 0; i < n; ++i) {
            rc = ReadField(&field[i]);
            if (rc != ZEP_RC_OK) return rc;
        }
        std::memcpy(bytes, field, n);
        *length = n;
        return ZEP_RC_OK;
    }

    int ReadFileType() {
        FileTypeRecord record{};
        std::uint8_t offset = 0;
        int rc = ReadField(&record.type);
        if (rc == ZEP_RC_OK) rc = ReadField(&offset);
        if (rc == ZEP_RC_OK) rc = ReadCounted(BASES_MAX_PATTERN, record.pattern, &record.length);
        if (rc != ZEP_RC_OK) return rc;
        // The offset byte is signed: FF means -1.
        record.offset = static_cast<std::int8_t>(offset);
        content_.fileTypes.push_back(record);
        return ZEP_RC_OK;
    }

    // Only the low 8 bits of the group number choose the group, so 0x0105 and 0x0005 share group
    // 5, while the record keeps its full number. The scan depth grows to the largest maximum
    // offset: 1000 followed by 30000 gives 30000.
    void AddRecord(const SignatureRecord& record) {
        const std::uint8_t id = static_cast<std::uint8_t>(record.group & 0xFF);
        if (groupIndex_[id] < 0) {
            SignatureGroup group{};
            group.id = id;
            content_.groups.push_back(std::move(group));
            // A position is kept, not a pointer, because adding a group may move all the others in
            // memory.
            groupIndex_[id] = static_cast<int>(content_.groups.size() - 1);
        }
        SignatureGroup& group = content_.groups[groupIndex_[id]];
        group.records.push_back(record);
        group.scanDepth = std::max<std::uint32_t>(group.scanDepth, record.maxOffset);
        ++content_.recordCount;
    }

    CBasesStreamReader& reader_;
    BasesContent& content_;
    std::array<int, 256> groupIndex_;
};

}  // namespace

int LoadBasesFile(IoObject* file, BasesContent* content) {
    if (file == nullptr || content == nullptr) return ZEP_RC_BAD_ARGUMENT;
    *content = BasesContent{};

    DWORD count = 0;
    int rc = file->ReadAt(0, &content->header, BASES_HEADER_SIZE, &count);
    if (rc != ZEP_RC_OK) return rc;
    if (count != BASES_HEADER_SIZE) return ZEP_RC_BAD_DATA;
    content->reserved7Times1000 = content->header.reserved7 * 1000;

    // The tag stream ends where the checksum byte stands; reading on would take the checksum
    // and the trailer for tags.
    DWORD dataSize = 0;
    rc = GetBasesDataSize(file, &dataSize);
    if (rc != ZEP_RC_OK) return rc;
    // With 16 data bytes or fewer, N - 1 would lie inside the header. Raising the limit to 16,
    // where the reader starts, makes the stream empty, and the load then succeeds without records.
    const DWORD limit = std::max<DWORD>(dataSize - 1, BASES_HEADER_SIZE);

    CBasesStreamReader reader(file, limit);
    CBasesLoader loader(reader, *content);
    try {
        rc = loader.Run();
    } catch (const std::bad_alloc&) {
        rc = ZEP_RC_NO_MEMORY;
    }
    // Runs even when Run failed, so that the groups kept from a damaged file are in order too. The
    // error from Run stays in rc unless sorting runs out of memory.
    try {
        loader.OrderGroups();
    } catch (const std::bad_alloc&) {
        rc = ZEP_RC_NO_MEMORY;
    }
    return rc;
}
