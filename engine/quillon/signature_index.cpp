#include "signature_index.h"

#include <algorithm>

namespace {

// A filter has about 32 bits a record, at least 1024 and at most 2^22 (512 KiB, which stays in
// a core's second-level cache).
constexpr std::uint32_t kFilterSmallestPower = 10;
constexpr std::uint32_t kFilterLargestPower = 22;
constexpr std::uint32_t kFilterBitsPerRecordPower = 5;

}  // namespace

CSignatureIndex::CSignatureIndex(const std::vector<SignatureRecord>& records)
    : records_(records.data()) {
    const auto count = static_cast<std::uint32_t>(records.size());
    while (emptyEnd_ < count && records[emptyEnd_].signatureLength == 0) ++emptyEnd_;

    std::uint32_t power = kFilterSmallestPower;
    while (power < kFilterLargestPower && (std::uint64_t{1} << power) < (std::uint64_t{count} << kFilterBitsPerRecordPower))
        ++power;
    filterShift_ = 32 - power;
    oneByte_.assign(256 / 64, 0);
    twoBytes_.assign(65536 / 64, 0);
    threeBytes_.assign((std::size_t{1} << power) / 64, 0);
    fourBytes_.assign((std::size_t{1} << power) / 64, 0);
    fourBytesSecond_.assign((std::size_t{1} << power) / 64, 0);
    for (std::uint32_t i = emptyEnd_; i < count; ++i) {
        const SignatureRecord& record = records[i];
        if (record.signatureLength == 1) {
            SetBit(oneByte_, record.signature[0]);
            hasOneByte_ = true;
        } else if (record.signatureLength == 2) {
            SetBit(twoBytes_, record.signature[0] * 256u + record.signature[1]);
            hasTwoBytes_ = true;
        } else if (record.signatureLength == 3) {
            SetBit(threeBytes_, FilterBit(Key3(record.signature)));
            hasThreeBytes_ = true;
        } else {
            SetBit(fourBytes_, FilterBit(Key4(record.signature)));
            SetBit(fourBytesSecond_, SecondFilterBit(Key4(record.signature)));
        }
    }

    // Start of each first byte's range; the records are sorted, so each range is contiguous.
    firstByteStart_.assign(257, count);
    for (std::uint32_t i = count; i-- > emptyEnd_;) firstByteStart_[records[i].signature[0]] = i;
    for (int b = 255; b >= 0; --b)
        firstByteStart_[b] = std::min(firstByteStart_[b], firstByteStart_[b + 1]);

    if (records.size() < kSecondByteTableFrom) return;
    secondByteStart_.assign(65537, count);
    for (std::uint32_t i = count; i-- > emptyEnd_;) {
        const SignatureRecord& record = records[i];
        if (record.signatureLength < 2) continue;
        secondByteStart_[record.signature[0] * 256u + record.signature[1]] = i;
    }
    // An empty pair range starts where the next pair starts; records of one byte lie before
    // every pair range of their first byte and belong to none.
    for (int pair = 65535; pair >= 0; --pair)
        secondByteStart_[pair] = std::min(secondByteStart_[pair], secondByteStart_[pair + 1]);
}

int CSignatureIndex::FirstAdmitted(Range& range, std::uint32_t depth,
                                   const CBlockWindow& window) const {
    while (range.begin < range.end && records_[range.begin].signatureLength == depth) {
        if (window.Admits(records_[range.begin])) return static_cast<int>(range.begin);
        ++range.begin;
    }
    return -1;
}

CSignatureIndex::Range CSignatureIndex::NarrowByByte(Range range, std::uint32_t depth,
                                                     std::uint8_t byte) const {
    // Every record in range is longer than depth and shares the first depth bytes, so their
    // byte at depth is in ascending order.
    const SignatureRecord* first = records_ + range.begin;
    const SignatureRecord* last = records_ + range.end;
    const SignatureRecord* low = std::lower_bound(
        first, last, byte,
        [depth](const SignatureRecord& record, std::uint8_t value) { return record.signature[depth] < value; });
    const SignatureRecord* high = std::upper_bound(
        low, last, byte,
        [depth](std::uint8_t value, const SignatureRecord& record) { return value < record.signature[depth]; });
    return Range{static_cast<std::uint32_t>(low - records_), static_cast<std::uint32_t>(high - records_)};
}

int CSignatureIndex::FindFirst(const std::uint8_t* block, std::uint32_t length, std::uint32_t minTail,
                               const CBlockWindow& window) const {
    if (minTail < 4 || length < minTail) return -1;
    // Records without signature bytes hit at the first start or at none: the window is the
    // block's, the same for every start.
    Range empty{0, emptyEnd_};
    const int hit = FirstAdmitted(empty, 0, window);
    if (hit >= 0) return hit;
    const std::uint32_t lastStart = length - minTail;
    std::uint32_t start = 0;
    if (!hasOneByte_ && !hasTwoBytes_ && !hasThreeBytes_) {
        const int found = FindFirstLong(block, length, start, lastStart + 1, window);
        if (found >= 0) return found;
    }
    for (; start <= lastStart; ++start) {
        if (!MayBeginHere(block + start)) continue;
        const int found = FindPassed(block + start, length - start, window);
        if (found >= 0) return found;
    }
    return -1;
}

int CSignatureIndex::FindFirstLong(const std::uint8_t* block, std::uint32_t length, std::uint32_t& start,
                                   std::uint32_t end, const CBlockWindow& window) const {
    constexpr std::uint32_t kStride = 8;
    const std::uint64_t* const bits = fourBytes_.data();
    const std::uint32_t shift = filterShift_;
    const auto passes = [bits, shift](const std::uint8_t* bytes) -> std::uint64_t {
        const std::uint32_t bit = (Key4(bytes) * 0x9E3779B1u) >> shift;
        return (bits[bit >> 6] >> (bit & 63)) & 1;
    };
    for (; start + kStride <= end; start += kStride) {
        const std::uint8_t* at = block + start;
        std::uint64_t any = 0;
        for (std::uint32_t k = 0; k < kStride; ++k) any |= passes(at + k);
        if (any == 0) continue;
        for (std::uint32_t k = 0; k < kStride; ++k) {
            if (!passes(at + k) || !TestBit(fourBytesSecond_, SecondFilterBit(Key4(at + k)))) continue;
            const int found = FindPassed(at + k, length - start - k, window);
            if (found >= 0) return found;
        }
    }
    return -1;
}

int CSignatureIndex::FindPassed(const std::uint8_t* bytes, std::uint32_t available,
                                const CBlockWindow& window) const {
    Range range{firstByteStart_[bytes[0]], firstByteStart_[bytes[0] + 1u]};
    std::uint32_t depth = 1;
    int hit = FirstAdmitted(range, depth, window);
    if (hit >= 0) return hit;
    if (!secondByteStart_.empty() && range.begin < range.end) {
        // A pair's range ends at the next pair's start, but never past its first byte's range:
        // the one-byte records of the next first byte lie in between.
        const std::uint32_t pair = bytes[0] * 256u + bytes[1];
        const std::uint32_t end = std::min(secondByteStart_[pair + 1], range.end);
        range = Range{std::min(secondByteStart_[pair], end), end};
        depth = 2;
        hit = FirstAdmitted(range, depth, window);
        if (hit >= 0) return hit;
    }
    while (range.begin < range.end && depth < available && depth < BASES_MAX_SIGNATURE) {
        range = NarrowByByte(range, depth, bytes[depth]);
        ++depth;
        hit = FirstAdmitted(range, depth, window);
        if (hit >= 0) return hit;
    }
    return -1;
}
