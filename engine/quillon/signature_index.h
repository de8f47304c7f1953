// CSignatureIndex: finds, for one start in a block, the record that the sorted walk of a group
// would hit, without walking the group.
//
// The walk tries the records in signature order, skips those that the window or the remaining
// length exclude, hits on the first whose signature equals the bytes, and gives up at the first
// whose signature is greater. Every record whose signature is a prefix of the bytes sorts before
// every record whose signature is greater, and the strictly smaller ones in between never stop
// the walk. So the walk's hit is the first record, in signature order, whose signature is a
// prefix of the bytes and that the window admits. Prefixes of the bytes sort by their length,
// and the records sharing one prefix form one range of the sorted list: the index narrows that
// range byte by byte (tables for the first two bytes, binary search below).
//
// Most starts of a block begin no signature at all. Before any range is looked at, a start is
// given up when no record of one byte begins with its first byte, none of two bytes with its
// first two, and a bit filter over the first three bytes of the longer records says none of
// them begins there. The filter is sized to the group so that it stays in the processor's
// cache; a set bit may be shared by several prefixes and only sends the start down the ranges.
#pragma once

#include <cstdint>
#include <vector>

#include "block_window.h"
#include "zep/engine/bases_file.h"

class CSignatureIndex {
public:
    // The records must stay in place, sorted (CompareSignatures), while the index is used.
    // Throws std::bad_alloc.
    explicit CSignatureIndex(const std::vector<SignatureRecord>& records);

    // The position in the group of the record hit at bytes[0..available), or -1.
    int FindAt(const std::uint8_t* bytes, std::uint32_t available, const CBlockWindow& window) const;

private:
    struct Range {
        std::uint32_t begin;
        std::uint32_t end;
    };
    // Groups this large get the table of the first two bytes.
    static constexpr std::size_t kSecondByteTableFrom = 1024;

    // Records of exactly depth bytes at the front of range: the first that the window admits.
    int FirstAdmitted(Range& range, std::uint32_t depth, const CBlockWindow& window) const;
    Range NarrowByByte(Range range, std::uint32_t depth, std::uint8_t byte) const;
    bool MayBeginHere(const std::uint8_t* bytes, std::uint32_t available) const;
    std::uint32_t FilterBit(const std::uint8_t* bytes) const;
    static bool TestBit(const std::vector<std::uint64_t>& bits, std::uint32_t bit) {
        return (bits[bit >> 6] >> (bit & 63)) & 1;
    }
    static void SetBit(std::vector<std::uint64_t>& bits, std::uint32_t bit) {
        bits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }

    const SignatureRecord* records_;
    std::uint32_t emptyEnd_ = 0;                 // records with no signature bytes: [0, emptyEnd_)
    std::vector<std::uint32_t> firstByteStart_;  // 257 entries: records of 1+ bytes by byte 0
    std::vector<std::uint32_t> secondByteStart_; // 65537 entries: records of 2+ bytes by bytes 0, 1
    std::vector<std::uint64_t> oneByte_;         // 256 bits: a record of 1 byte begins so
    std::vector<std::uint64_t> twoBytes_;        // 65536 bits: a record of 2 bytes begins so
    std::vector<std::uint64_t> threeBytes_;      // filter bits of the first 3 bytes of longer ones
    std::uint32_t filterShift_ = 32;             // 32 - the filter's bits as a power of 2
};
