/*
 * Writes the compiler's three outputs. MakeBlob packs the resources into a header, a directory and
 * aligned data; WriteNoteSource writes a source whose assembler text pulls the saved blob into an
 * ELF note; WriteDepfile writes a make rule naming the inputs. The blob must be on disk under the
 * path given to WriteNoteSource when that source is assembled, with the size stated there.
 */
#include "blob_writer.h"

#include <fstream>

#include "zep/resource_format.h"

namespace zep::rc {
namespace {

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::size_t Align4(std::size_t n) { return (n + 3) / 4 * 4; }

}  // namespace

std::vector<std::uint8_t> MakeBlob(const std::map<ResourceKey, std::vector<std::uint8_t>>& resources) {
    std::size_t dataAt = sizeof(rsrc::BlobHeader) + resources.size() * sizeof(rsrc::DirectoryEntry);
    std::size_t total = dataAt;
    // Must step exactly as the placing loop below, aligning before each resource. From an aligned
    // start, sizes 5 and 3 end at 5 and then at 8 + 3 = 11, and the blob is rounded up to 12.
    for (const auto& [key, bytes] : resources) total = Align4(total) + bytes.size();
    std::vector<std::uint8_t> blob(Align4(total), 0);
    Put32(blob, 0, rsrc::kBlobMagic);
    Put32(blob, 4, rsrc::kBlobVersion);
    Put32(blob, 8, static_cast<std::uint32_t>(resources.size()));
    std::size_t entryAt = sizeof(rsrc::BlobHeader);
    std::size_t at = dataAt;
    for (const auto& [key, bytes] : resources) {  // the map keeps (type, id) order
        // The gap skipped here keeps the zeros the blob was filled with.
        at = Align4(at);
        Put16(blob, entryAt, key.first);
        Put16(blob, entryAt + 2, key.second);
        Put32(blob, entryAt + 4, static_cast<std::uint32_t>(at));
        Put32(blob, entryAt + 8, static_cast<std::uint32_t>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), blob.begin() + static_cast<std::ptrdiff_t>(at));
        entryAt += sizeof(rsrc::DirectoryEntry);
        at += bytes.size();
    }
    return blob;
}

bool WriteNoteSource(const std::string& sourcePath, const std::string& blobPath,
                     std::size_t blobSize, std::string* error) {
    // The path ends up inside an assembler string that is itself inside a C++ string literal,
    // where a quote would end it and a backslash would change it.
    for (char c : blobPath)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            *error = "the blob's path holds a character the assembler cannot take: " + blobPath;
            return false;
        }
    std::ofstream out(sourcePath, std::ios::trunc);
    // The three .long words are the ELF note's name size, descriptor size and type. Owner and blob
    // follow, each padded to four bytes.
    out << "// Written by zeprc: the module's resources, in a note of its own so that the layer\n"
           "// finds them through this module's program headers.\n"
           "__asm__(\n"
           "    \".pushsection .note.zep.resources,\\\"a\\\",@note\\n\"\n"
           "    \".balign 4\\n\"\n"
           "    \".long " << sizeof rsrc::kNoteOwner << "\\n\"\n"
           "    \".long " << blobSize << "\\n\"\n"
           "    \".long " << rsrc::kNoteType << "\\n\"\n"
           "    \".asciz \\\"" << rsrc::kNoteOwner << "\\\"\\n\"\n"
           "    \".balign 4\\n\"\n"
           "    \".incbin \\\"" << blobPath << "\\\"\\n\"\n"
           "    \".balign 4\\n\"\n"
           "    \".popsection\\n\");\n";
    // Closed before the test, so that a failure while flushing the last bytes is seen too.
    out.close();
    if (!out) {
        *error = "cannot write " + sourcePath;
        return false;
    }
    return true;
}

bool WriteDepfile(const std::string& depfilePath, const std::string& target,
                  const std::vector<std::string>& inputs) {
    auto escape = [](const std::string& path) {
        std::string out;
        for (char c : path) {
            if (c == ' ' || c == '#') out += '\\';
            if (c == '$') out += '$';
            out += c;
        }
        return out;
    };
    std::ofstream out(depfilePath, std::ios::trunc);
    out << escape(target) << ":";
    for (const auto& input : inputs) out << " \\\n  " << escape(input);
    out << "\n";
    out.close();
    return static_cast<bool>(out);
}

}  // namespace zep::rc
