// Writes installation packages in the older SIS format (releases 5 and 6) for tests, fuzz seeds
// and benchmarks: file records (simple and multi-language), options and condition records, and
// the embedded files, zlib-compressed or stored plain. Build also tells where each embedded
// copy landed, so that a test can check a cure byte by byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class SisCompression {
    Package,  // as the package's options say: compressed unless "not compressed" is set
    Plain,    // stored as it is, whatever the options say
    Zlib,     // a zlib stream, whatever the options say
};

struct SisRecordSpec {
    enum class Kind { SimpleFile, MultiLanguageFile, Options, If, ElseIf, Else, EndIf, Raw };
    Kind kind = Kind::SimpleFile;
    // Files: the destination name (as the package stores it) and one copy per language (one for
    // a simple file).
    std::string destination;
    std::vector<std::vector<std::uint8_t>> copies;
    SisCompression compression = SisCompression::Package;
    // Options: their number; If and ElseIf: the expression's bytes.
    std::uint32_t options = 0;
    std::vector<std::uint8_t> expression;
    // Replaces the record's second word (option count or expression length) when set.
    std::optional<std::uint32_t> countWord;
    // Raw: the record's bytes as they are.
    std::vector<std::uint8_t> raw;
};

// Records by kind.
SisRecordSpec SisFile(const std::string& destination, std::vector<std::uint8_t> data,
                      SisCompression compression = SisCompression::Package);
SisRecordSpec SisMultiLanguageFile(const std::string& destination,
                                   std::vector<std::vector<std::uint8_t>> copies,
                                   SisCompression compression = SisCompression::Package);
SisRecordSpec SisOptions(std::uint32_t options);
SisRecordSpec SisIf(std::vector<std::uint8_t> expression);
SisRecordSpec SisElseIf(std::vector<std::uint8_t> expression);
SisRecordSpec SisElse();
SisRecordSpec SisEndIf();
SisRecordSpec SisRaw(std::vector<std::uint8_t> bytes);

struct SisPackageSpec {
    int release = 5;               // 5 or 6
    std::uint16_t languages = 1;
    bool unicode = true;           // option bit 0
    bool notCompressed = false;    // option bit 3
    std::optional<std::uint16_t> fileCount;  // default: the number of records
    std::vector<SisRecordSpec> records;
    std::size_t dataPadding = 0;   // zero bytes between the names and the embedded files
};

// Where one embedded copy lies in the built package.
struct SisCopyLayout {
    std::uint32_t lengthField;  // offset of its length word in the file record
    std::uint32_t dataOffset;
    std::uint32_t dataLength;
};

struct SisPackage {
    std::vector<std::uint8_t> bytes;
    std::vector<SisCopyLayout> copies;  // in record order, language by language
};

SisPackage BuildSis(const SisPackageSpec& spec);

// The test packages the seed corpus and the tool write: name and package.
std::vector<std::pair<std::string, SisPackage>> SampleSisPackages(const std::string& payload);
