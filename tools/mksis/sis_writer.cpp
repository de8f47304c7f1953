/*
 * Builds a package in memory as one growing byte vector: header, language table, records, names,
 * optional padding, then the embedded files. The small Sis functions only fill in record specs,
 * and BuildSis does the layout. Offsets of names and data are not known while the records are
 * written, so file records go out with zero words first and are patched through a list of pending
 * files. SampleSisPackages runs BuildSis over three fixed specs that between them cover both
 * releases.
 */
#include "sis_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace {

constexpr std::uint32_t kUid1 = 0x10205A11;  // the application's own UID
constexpr std::uint32_t kUid2Release5 = 0x1000006D;
constexpr std::uint32_t kUid2Release6 = 0x10003A12;
constexpr std::uint32_t kUid3 = 0x10000419;
constexpr std::size_t kHeaderBytes = 68;
// Added to kHeaderBytes for release 6, so its language table starts at 68 + 32 = 100 instead of
// 68.
constexpr std::size_t kRelease6HeaderExtra = 32;  // signature, capabilities, sizes, reserved

// Overwrites two bytes, low byte first, and drops the value's upper 16 bits. The vector must
// already reach at + 1, because nothing is grown here.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Grows the vector before writing, since Put32 only overwrites bytes that exist.
void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    Put32(out, out.size() - 4, value);
}

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data) {
    // compressBound gives the worst-case stream length, so compress2 has room even for data that
    // does not shrink. The variable goes in as the room available and comes back as the length
    // used, which is why the vector is cut to it afterwards.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// A name as the package stores it: UTF-16 (ASCII only here) or 8-bit.
std::vector<std::uint8_t> StoredName(const std::string& name, bool unicode) {
    // A four-letter name takes 4 bytes in 8-bit form and 8 in UTF-16, low byte first. No
    // terminator is stored; the record carries the length in bytes.
    std::vector<std::uint8_t> out;
    for (unsigned char c : name) {
        out.push_back(c);
        if (unicode) out.push_back(0);
    }
    return out;
}

}  // namespace

SisRecordSpec SisFile(const std::string& destination, std::vector<std::uint8_t> data,
                      SisCompression compression) {
    SisRecordSpec record;
    record.kind = SisRecordSpec::Kind::SimpleFile;
    record.destination = destination;
    record.copies.push_back(std::move(data));
    record.compression = compression;
    return record;
}

// The copies follow the order of the package's language table. Their number is checked against the
// language count only in BuildSis, since the language count is not known here.
SisRecordSpec SisMultiLanguageFile(const std::string& destination,
                                   std::vector<std::vector<std::uint8_t>> copies,
                                   SisCompression compression) {
    SisRecordSpec record;
    record.kind = SisRecordSpec::Kind::MultiLanguageFile;
    record.destination = destination;
    record.copies = std::move(copies);
    record.compression = compression;
    return record;
}

SisRecordSpec SisOptions(std::uint32_t options) {
    SisRecordSpec record;
    record.kind = SisRecordSpec::Kind::Options;
    record.options = options;
    return record;
}

SisRecordSpec SisIf(std::vector<std::uint8_t> expression) {
    SisRecordSpec record;
    record.kind = SisRecordSpec::Kind::If;
    record.expression = std::move(expression);
    return record;
}

SisRecordSpec SisElseIf(std::vector<std::uint8_t> expression) {
    SisRecordSpec record = SisIf(std::move(expression));
    record.kind = SisRecordSpec::Kind::ElseIf;
    return record;
}

SisRecordSpec SisElse() {
    SisRecordSpec record;
    record.kind = SisRecordSpec::Kind::Else;
    return record;
}

SisRecordSpec SisEndIf() {
    SisRecordSpec record;
    record.kind = SisRecordSpec::Kind::EndIf;
    return record;
}

// The bytes must include the record's type word, because BuildSis adds nothing around them.
SisRecordSpec SisRaw(std::vector<std::uint8_t> bytes) {
    SisRecordSpec record;
    record.kind = SisRecordSpec::Kind::Raw;
    record.raw = std::move(bytes);
    return record;
}

SisPackage BuildSis(const SisPackageSpec& spec) {
    // Any release other than 6 is written in the release 5 layout.
    const bool release6 = spec.release == 6;
    const std::uint32_t languages = spec.languages;
    // Filled with zeros, so header fields not set below read as 0, and the Put calls have bytes to
    // overwrite.
    std::vector<std::uint8_t> out(kHeaderBytes + (release6 ? kRelease6HeaderExtra : 0), 0);
    Put32(out, 0, kUid1);
    Put32(out, 4, release6 ? kUid2Release6 : kUid2Release5);
    Put32(out, 8, kUid3);
    Put16(out, 18, languages);
    // By default this counts all records, options and conditions included, not just files. A set
    // fileCount replaces only this word and leaves the records as they are.
    Put16(out, 20, spec.fileCount ? *spec.fileCount : static_cast<std::uint32_t>(spec.records.size()));
    Put32(out, 32, release6 ? 200 : 100);  // installer version
    Put16(out, 36, (spec.unicode ? 0x1 : 0) | (spec.notCompressed ? 0x8 : 0));
    Put16(out, 40, 1);  // version 1.0
    // Language table: English, French, German ... one 16-bit code each.
    Put32(out, 48, static_cast<std::uint32_t>(out.size()));
    for (std::uint32_t i = 0; i < languages; ++i) {
        out.push_back(static_cast<std::uint8_t>(1 + i));
        out.push_back(0);
    }
    while (out.size() % 4 != 0) out.push_back(0);
    // Taken after the table is padded to four bytes. One language in release 5 ends at 70, so the
    // records start at 72; three in release 6 end at 106, so they start at 108.
    Put32(out, 52, static_cast<std::uint32_t>(out.size()));

    // The file table first, with name and data fields patched once those are placed.
    struct Pending {
        // An offset into the output rather than a pointer, because the vector may move its storage
        // as it grows.
        std::size_t record;
        std::size_t copies;
        const SisRecordSpec* spec;
    };
    std::vector<Pending> files;
    for (const SisRecordSpec& record : spec.records) {
        const std::size_t at = out.size();
        using Kind = SisRecordSpec::Kind;
        switch (record.kind) {
            case Kind::SimpleFile:
            case Kind::MultiLanguageFile: {
                const std::size_t copies = record.kind == Kind::SimpleFile ? 1 : languages;
                // The patching below writes one length and one offset word for each copy, so the
                // count has to match the words reserved here.
                if (record.copies.size() != copies) throw std::invalid_argument("copies per language");
                Append32(out, record.kind == Kind::SimpleFile ? 0 : 1);
                Append32(out, 0);  // file type: a standard file
                Append32(out, 0);  // details
                // These four words sit at 12 to 27 from the record's start: length and offset of
                // the source name, then of the destination name.
                for (int i = 0; i < 4; ++i) Append32(out, 0);  // names, patched below
                // Starts at 28 from the record's start: all lengths first, then all offsets. With
                // three copies the lengths are at 28, 32 and 36 and the offsets at 40, 44 and 48.
                for (std::size_t i = 0; i < 2 * copies; ++i) Append32(out, 0);  // lengths, offsets
                if (release6) {
                    for (std::size_t i = 0; i < copies; ++i) Append32(out, 0);  // uncompressed
                    Append32(out, 0);  // MIME type length
                    Append32(out, 0);  // and offset
                }
                files.push_back({at, copies, &record});
                break;
            }
            case Kind::Options:
                Append32(out, 2);
                // countWord changes only the number written. The entries that follow still come
                // from options, so a test can state a count that disagrees with them.
                Append32(out, record.countWord ? *record.countWord : record.options);
                // One pair of words for each option in each language: 2 options in 3 languages
                // give 6 pairs, or 48 bytes.
                for (std::uint32_t i = 0; i < record.options * languages; ++i) {
                    Append32(out, 0);  // option name length
                    Append32(out, 0);  // and offset
                }
                for (int i = 0; i < 4; ++i) Append32(out, 0);  // selections
                break;
            case Kind::If:
            case Kind::ElseIf:
                Append32(out, record.kind == Kind::If ? 3 : 4);
                Append32(out, record.countWord ? *record.countWord
                                               : static_cast<std::uint32_t>(record.expression.size()));
                // No padding is added. The sample expressions are 8 and 4 bytes long, which keeps
                // the next record on a four-byte boundary.
                out.insert(out.end(), record.expression.begin(), record.expression.end());
                break;
            case Kind::Else: Append32(out, 5); break;
            case Kind::EndIf: Append32(out, 6); break;
            case Kind::Raw: out.insert(out.end(), record.raw.begin(), record.raw.end()); break;
        }
    }

    // Names.
    for (const Pending& file : files) {
        // Takes the part after the last backslash, so a destination ending in \demo\demo.app gives
        // C:\build\demo.app. Without a backslash rfind returns npos, and npos + 1 wraps to 0,
        // which keeps the whole name.
        const std::string source = "C:\\build\\" + file.spec->destination.substr(
                                                      file.spec->destination.rfind('\\') + 1);
        for (const std::string* name : {&source, &file.spec->destination}) {
            const std::vector<std::uint8_t> stored = StoredName(*name, spec.unicode);
            // Compares addresses, not text, so the two fields stay apart even if both names are
            // equal.
            const std::size_t field = file.record + (name == &source ? 12 : 20);
            Put32(out, field, static_cast<std::uint32_t>(stored.size()));
            Put32(out, field + 4, static_cast<std::uint32_t>(out.size()));
            out.insert(out.end(), stored.begin(), stored.end());
        }
    }
    // Moves the embedded data further back without touching the records; the offsets below are
    // taken after it.
    out.insert(out.end(), spec.dataPadding, 0);

    // Embedded files.
    SisPackage package;
    for (const Pending& file : files) {
        for (std::size_t i = 0; i < file.copies; ++i) {
            const std::vector<std::uint8_t>& plain = file.spec->copies[i];
            // Zlib and Plain overrule the package's option; only Package looks at notCompressed.
            const bool compressed = file.spec->compression == SisCompression::Zlib ||
                                    (file.spec->compression == SisCompression::Package && !spec.notCompressed);
            // An empty copy is never deflated, because zlib would turn it into a stream of several
            // bytes and its stored length would no longer be 0.
            const std::vector<std::uint8_t> stored = compressed && !plain.empty() ? Deflate(plain) : plain;
            const std::size_t lengthField = file.record + 28 + 4 * i;
            // Must be read before the data is appended, while the end of the output is still this
            // copy's start.
            const auto offset = static_cast<std::uint32_t>(out.size());
            Put32(out, lengthField, static_cast<std::uint32_t>(stored.size()));
            // The offset words follow all the length words, hence the step of 4 * copies. An empty
            // copy has 0 here, while its layout entry still gives the position reached.
            Put32(out, lengthField + 4 * file.copies, stored.empty() ? 0 : offset);
            // These words come after both groups, at 28 + 8 * copies. They hold the size before
            // compression, also for copies stored plain.
            if (release6) Put32(out, file.record + 28 + 8 * file.copies + 4 * i, static_cast<std::uint32_t>(plain.size()));
            out.insert(out.end(), stored.begin(), stored.end());
            package.copies.push_back({static_cast<std::uint32_t>(lengthField), offset,
                                      static_cast<std::uint32_t>(stored.size())});
        }
    }
    package.bytes = std::move(out);
    return package;
}

// The payload becomes the main file in each sample, beside a short fixed text. The samples differ
// in release, language count, name width and compression.
std::vector<std::pair<std::string, SisPackage>> SampleSisPackages(const std::string& payload) {
    const std::vector<std::uint8_t> data(payload.begin(), payload.end());
    const std::vector<std::uint8_t> readme = {'r', 'e', 'a', 'd', ' ', 'm', 'e'};
    std::vector<std::pair<std::string, SisPackage>> samples;

    SisPackageSpec simple;
    simple.records = {SisFile("!:\\system\\apps\\demo\\demo.app", data)};
    samples.emplace_back("release5_simple.sis", BuildSis(simple));

    SisPackageSpec languages;
    languages.release = 6;
    languages.languages = 3;
    // The three copies match the three languages set above; another number would make BuildSis
    // throw.
    languages.records = {SisOptions(2),
                         SisMultiLanguageFile("!:\\system\\apps\\demo\\demo.rsc", {readme, data, readme}),
                         SisFile("!:\\system\\apps\\demo\\demo.app", data)};
    samples.emplace_back("release6_languages.sis", BuildSis(languages));

    SisPackageSpec conditions;
    conditions.unicode = false;
    conditions.notCompressed = true;
    // One full chain of conditions with a file in each branch. The last file is empty, which
    // exercises the zero length and zero offset case.
    conditions.records = {SisIf({1, 0, 0, 0, 2, 0, 0, 0}),
                          SisFile("!:\\system\\apps\\demo\\a.app", readme),
                          SisElseIf({3, 0, 0, 0}),
                          SisFile("!:\\system\\apps\\demo\\b.app", data),
                          SisElse(),
                          SisFile("!:\\system\\apps\\demo\\c.app", {}),
                          SisEndIf()};
    samples.emplace_back("release5_conditions_plain.sis", BuildSis(conditions));
    return samples;
}
