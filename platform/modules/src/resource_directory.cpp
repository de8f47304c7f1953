// The resource blob's directory and the notes that carry it. The blob of a file on disk is
// outside input (GetFileVersionInfoW reads any module file), so every size is checked before use.
#include "resource_directory.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace zep::detail {
namespace {

constexpr std::size_t kEntrySize = sizeof(rsrc::DirectoryEntry);
// A module's notes are small; only the resource note is large, and images are capped.
constexpr std::uint64_t kMaxNoteSegment = 64ull << 20;
// Bounds the table ReadResourceBlobOfFile allocates before reading it: 512 headers of 56 bytes are
// 28,672 bytes at most.
constexpr std::uint16_t kMaxProgramHeaders = 512;

// Rounds up by whole multiples, so alignment must not be zero: with 4, a value of 5 becomes 8 and
// 8 stays 8.
std::size_t AlignUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// One pread may return fewer bytes than asked, hence the loop. Reaching the end of the file before
// size bytes is a failure, just like a read error, and out may then be partly filled.
bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    while (size > 0) {
        ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Owns the descriptor, so every early return of ReadResourceBlobOfFile closes it. Copies are
// deleted because two owners would close the same number twice.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd) : fd_(fd) {}
    ~CFileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// Nothing is copied: the directory and the pointers it hands out refer to blob, which must outlive
// them. Find, Data and Size do no range checks of their own and rely on those made here.
std::optional<CResourceDirectory> CResourceDirectory::Parse(const std::uint8_t* blob,
                                                            std::size_t size) {
    if (!blob || size < sizeof(rsrc::BlobHeader)) return std::nullopt;
    auto header = ReadUnaligned<rsrc::BlobHeader>(blob);
    if (header.magic != rsrc::kBlobMagic || header.version != rsrc::kBlobVersion)
        return std::nullopt;
    // Dividing the space left gives the largest possible count without multiplying a count taken
    // from the blob. It also keeps EntryAt in the loop below within the blob.
    std::size_t room = (size - sizeof header) / kEntrySize;
    if (header.count > room) return std::nullopt;
    CResourceDirectory directory;
    directory.blob_ = blob;
    directory.entries_ = blob + sizeof header;
    directory.count_ = header.count;
    for (std::uint32_t i = 0; i < header.count; ++i) {
        auto entry = directory.EntryAt(i);
        // The offset is tested first so that the subtraction cannot wrap. In a blob of 100 bytes,
        // offset 90 with size 20 fails (20 > 10), while offset 100 with size 0 passes.
        if (entry.offset > size || entry.size > size - entry.offset) return std::nullopt;
        if (i > 0) {
            auto previous = directory.EntryAt(i - 1);
            // Find's binary search needs this order. Equal pairs are refused too, so (3,1), (3,2),
            // (4,1) passes and a second (3,2) does not.
            if (std::make_pair(previous.type, previous.id) >= std::make_pair(entry.type, entry.id))
                return std::nullopt;
        }
    }
    return directory;
}

rsrc::DirectoryEntry CResourceDirectory::EntryAt(std::uint32_t index) const {
    return ReadUnaligned<rsrc::DirectoryEntry>(entries_ + index * kEntrySize);
}

// Halves the range [low, high) by type, then id. Among (3,1), (3,5), (6,1), a search for (6,1)
// reads index 1, moves low to 2 and hits. An empty directory gives nullptr at once.
const std::uint8_t* CResourceDirectory::Find(std::uint16_t type, std::uint16_t id) const {
    std::uint32_t low = 0, high = count_;
    const auto key = std::make_pair(type, id);
    while (low < high) {
        std::uint32_t middle = low + (high - low) / 2;
        auto entry = EntryAt(middle);
        auto here = std::make_pair(entry.type, entry.id);
        if (here == key) return entries_ + middle * kEntrySize;
        if (here < key) low = middle + 1;
        else high = middle;
    }
    return nullptr;
}

// A plain scan; the resource lookups call it after Find has failed, to tell a missing type from a
// missing id.
bool CResourceDirectory::HasType(std::uint16_t type) const {
    for (std::uint32_t i = 0; i < count_; ++i)
        if (EntryAt(i).type == type) return true;
    return false;
}

// LoadResource and SizeofResource test a caller's handle here before Data or Size reads through
// it. The range comes first, then the remainder refuses an address in the middle of an entry.
bool CResourceDirectory::IsEntry(const void* entry) const {
    auto* at = static_cast<const std::uint8_t*>(entry);
    if (!entries_ || at < entries_ || at >= entries_ + count_ * kEntrySize) return false;
    return (at - entries_) % kEntrySize == 0;
}

// The entry must come from Find or have passed IsEntry, as it is read unchecked.
ResourceBytes CResourceDirectory::Data(const std::uint8_t* entry) const {
    auto e = ReadUnaligned<rsrc::DirectoryEntry>(entry);
    return {blob_ + e.offset, e.size};
}

std::uint32_t CResourceDirectory::Size(const std::uint8_t* entry) const {
    return ReadUnaligned<rsrc::DirectoryEntry>(entry).size;
}

std::optional<ResourceBytes> FindResourceNote(const std::uint8_t* notes, std::size_t size,
                                              std::size_t alignment) {
    // Any value other than 8, zero included, counts as 4, which also keeps AlignUp from dividing
    // by zero.
    if (alignment != 8) alignment = 4;
    std::size_t at = 0;
    while (size - at >= sizeof(Elf64_Nhdr)) {
        auto note = ReadUnaligned<Elf64_Nhdr>(notes + at);
        std::size_t nameAt = at + sizeof note;
        std::size_t room = size - nameAt;
        std::size_t nameSpace = AlignUp(note.n_namesz, alignment);
        // Both padded lengths must fit, so at never passes size and the loop's subtraction cannot
        // wrap. With alignment 4, a name of 5 and a description of 10 bytes take 8 + 12 = 20 bytes
        // after the 12-byte note header.
        if (nameSpace > room || AlignUp(note.n_descsz, alignment) > room - nameSpace) break;
        std::size_t descAt = nameAt + nameSpace;
        // The length is compared before the bytes, so memcmp stays inside the name already checked
        // against the area.
        if (note.n_type == rsrc::kNoteType && note.n_namesz == sizeof rsrc::kNoteOwner &&
            std::memcmp(notes + nameAt, rsrc::kNoteOwner, sizeof rsrc::kNoteOwner) == 0)
            return ResourceBytes{notes + descAt, note.n_descsz};
        at = descAt + AlignUp(note.n_descsz, alignment);
    }
    return std::nullopt;
}

// A nullopt means the file could not be read or is not an accepted ELF file. The bytes returned
// have not been through Parse.
std::optional<std::vector<std::uint8_t>> ReadResourceBlobOfFile(const std::string& hostPath) {
    CFileDescriptor file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat st{};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);

    Elf64_Ehdr elf{};
    if (!ReadAt(file.get(), 0, &elf, sizeof elf)) return std::nullopt;
    if (std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 || elf.e_ident[EI_CLASS] != ELFCLASS64 ||
        elf.e_ident[EI_DATA] != ELFDATA2LSB || elf.e_phentsize != sizeof(Elf64_Phdr) ||
        elf.e_phnum > kMaxProgramHeaders || elf.e_phoff > fileSize ||
        elf.e_phnum * sizeof(Elf64_Phdr) > fileSize - elf.e_phoff)
        return std::nullopt;
    std::vector<Elf64_Phdr> headers(elf.e_phnum);
    if (!headers.empty() &&
        !ReadAt(file.get(), elf.e_phoff, headers.data(), headers.size() * sizeof(Elf64_Phdr)))
        return std::nullopt;

    for (const auto& ph : headers) {
        // A segment that is too large or reaches past the end of the file is skipped before
        // anything is allocated for it; a later segment can still supply the blob.
        if (ph.p_type != PT_NOTE || ph.p_filesz == 0 || ph.p_filesz > kMaxNoteSegment ||
            ph.p_offset > fileSize || ph.p_filesz > fileSize - ph.p_offset)
            continue;
        std::vector<std::uint8_t> segment(ph.p_filesz);
        if (!ReadAt(file.get(), ph.p_offset, segment.data(), segment.size())) return std::nullopt;
        // The blob found points into segment, which dies with this iteration, so its bytes are
        // copied out.
        if (auto blob = FindResourceNote(segment.data(), segment.size(), ph.p_align))
            return std::vector<std::uint8_t>(blob->data, blob->data + blob->size);
    }
    return std::vector<std::uint8_t>{};
}

}  // namespace zep::detail
