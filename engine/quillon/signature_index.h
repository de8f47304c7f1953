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
// first two, and bit filters over the first three bytes of the records of three bytes and over
// the first four bytes of the longer records (two filters under two hashes, the second asked only
// when the first passes) say none of them begins there. A filter is sized to
// the group so that it stays in the processor's cache; a set bit may be shared by several
// prefixes and only sends the start down the ranges. A block is walked start by start in one
// tight loop over the filters, and only the starts they pass go down the ranges.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "block_window.h"
#include "zep/engine/bases_file.h"

class CSignatureIndex {
public:
    // The records must stay in place, sorted (CompareSignatures), while the index is used.
    // Throws std::bad_alloc.
    explicit CSignatureIndex(const std::vector<SignatureRecord>& records);

    // The position in the group of the record hit at the first start of block[0..length) that
    // has one, trying the starts that leave at least minTail bytes (minTail >= 4), or -1.
    int FindFirst(const std::uint8_t* block, std::uint32_t length, std::uint32_t minTail,
                  const CBlockWindow& window) const;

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
    // The record hit at a start of at least 4 bytes that the filters passed, or -1.
    int FindPassed(const std::uint8_t* bytes, std::uint32_t available, const CBlockWindow& window) const;
    bool MayBeginHere(const std::uint8_t* bytes) const {
        if (hasOneByte_ && TestBit(oneByte_, bytes[0])) return true;
        if (hasTwoBytes_ && TestBit(twoBytes_, bytes[0] * 256u + bytes[1])) return true;
        if (hasThreeBytes_ && TestBit(threeBytes_, FilterBit(Key3(bytes)))) return true;
        return PassesFourByteFilters(Key4(bytes));
    }
    bool PassesFourByteFilters(std::uint32_t key) const {
        return TestBit(fourBytes_, FilterBit(key)) && TestBit(fourBytesSecond_, SecondFilterBit(key));
    }
    static std::uint32_t Key3(const std::uint8_t* bytes) {
        return (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
    }
    // The four bytes as one word in the processor's own order: the filter is built and read in
    // one process, so only the same bytes need to give the same key.
    static std::uint32_t Key4(const std::uint8_t* bytes) {
        std::uint32_t key;
        std::memcpy(&key, bytes, sizeof(key));
        return key;
    }
    std::uint32_t FilterBit(std::uint32_t key) const { return (key * 0x9E3779B1u) >> filterShift_; }
    std::uint32_t SecondFilterBit(std::uint32_t key) const { return (key * 0x85EBCA77u) >> filterShift_; }
    // Starts of at least 4 bytes in [start, end) when the group has only records of 4 bytes or
    // more: eight starts at a time through the filter, branching once for the eight.
    int FindFirstLong(const std::uint8_t* block, std::uint32_t length, std::uint32_t& start,
                      std::uint32_t end, const CBlockWindow& window) const;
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
    std::vector<std::uint64_t> threeBytes_;      // filter bits of the records of 3 bytes
    std::vector<std::uint64_t> fourBytes_;       // filter bits of the first 4 bytes of longer ones
    std::vector<std::uint64_t> fourBytesSecond_; // the same under a second hash, asked only when
                                                 // the first passes, to send fewer starts down
    std::uint32_t filterShift_ = 32;             // 32 - a filter's bits as a power of 2
    bool hasOneByte_ = false;
    bool hasTwoBytes_ = false;
    bool hasThreeBytes_ = false;
};
