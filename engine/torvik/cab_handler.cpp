/*
 * Unpacks a cabinet one file at a time. Open checks the header and loads the first folder record;
 * each Produce then reads file records, selects the folder and has CopyFile fill a member file,
 * which pulls in blocks through DecodeBlock as it needs them. The files of a folder share one run
 * of decoded data, so CabState keeps the position in it between calls, and a file must be consumed
 * in full before the next can start. A null state_ means not opened or already ended.
 */
#include "cab_handler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cab_checksum.h"
#include "container_bytes.h"
#include "mszip_decoder.h"
#include "zep/text.h"

// What one cabinet's walk keeps between members.
struct CabState {
    DWORD size = 0;
    std::uint64_t start = 0;
    std::uint16_t folders = 0;
    std::uint16_t files = 0;
    DWORD headerReserve = 0;
    DWORD folderReserve = 0;
    DWORD blockReserve = 0;
    char nextCabinet[CAB_NAME_BYTES] = {};
    DWORD nextCabinetLength = 0;

    std::uint64_t nextFile = 0;
    DWORD filesRead = 0;
    std::uint64_t folderTable = 0;
    // Signed, so that -1 can stand for no folder loaded.
    std::int64_t currentFolder = -1;
    BYTE folder[CAB_FOLDER_BYTES] = {};
    BYTE file[CAB_FILE_BYTES] = {};
    char name[CAB_NAME_BYTES] = {};
    DWORD nameLength = 0;
    // -1 matches no method, so the first file starts the decoder even though Open has already
    // loaded folder 0 and Produce sees no change of folder.
    int compression = -1;

    std::uint64_t nextBlock = 0;
    BYTE input[CAB_BLOCK_INPUT_MAX] = {};
    BYTE output[MSZIP_BLOCK_OUTPUT] = {};
    const BYTE* decoded = nullptr;  // into input (stored) or output (MSZIP)
    DWORD decodedLeft = 0;
    CMszipDecoder mszip;
};

CabHandler::CabHandler() : CabHandler(MEMBER_FILE_MAX_BYTES) {}
CabHandler::CabHandler(DWORD fileCap) : CExtractingHandler(ZEP_RC_END_OF_OBJECT), fileCap_(fileCap) {}
// Defined here because unique_ptr needs the complete CabState to delete it, and the header just
// declares the name.
CabHandler::~CabHandler() = default;

std::string CabHandler::NextCabinetName() const {
    if (state_ == nullptr) return {};
    return std::string(state_->nextCabinet, state_->nextCabinetLength);
}

// Reads up to the terminating zero in pieces and moves position past it, however much of the text
// fits. A 300-character name with capacity 256 keeps 256 and advances by 301. No zero is added to
// the buffer, so the caller must use the length; a null buffer with capacity 0 skips the string.
bool CabHandler::ReadString(std::uint64_t& position, char* buffer, DWORD capacity, DWORD* length) {
    DWORD kept = 0;
    char piece[256];
    for (;;) {
        const DWORD read = ReadUpTo(*object_, position, piece, sizeof(piece));
        if (read == 0) return false;  // the cabinet ends inside the string
        const void* end = std::memchr(piece, 0, read);
        const DWORD used = end != nullptr ? static_cast<DWORD>(static_cast<const char*>(end) - piece) : read;
        const DWORD take = std::min(used, capacity - kept);
        if (buffer != nullptr) std::memcpy(buffer + kept, piece, take);
        kept += take;
        if (end != nullptr) {
            position += used + 1;
            if (length != nullptr) *length = kept;
            return true;
        }
        position += read;
    }
}

bool CabHandler::Open(IoObject* object) {
    if (object == nullptr) return false;
    state_.reset(new (std::nothrow) CabState());
    if (state_ == nullptr) return false;
    object_ = object;
    CabState& s = *state_;
    BYTE header[CAB_HEADER_BYTES];
    if (object->GetSize(&s.size) != ZEP_RC_OK || !ReadExactly(*object, 0, header, sizeof(header)) ||
        Le32(header) != CAB_SIGNATURE || Le16(header + 26) == 0 || Le16(header + 28) == 0) {
        state_.reset();
        return false;
    }
    s.folders = Le16(header + 26);
    s.files = Le16(header + 28);
    const std::uint16_t flags = Le16(header + 30);
    std::uint64_t position = CAB_HEADER_BYTES;
    bool ok = true;
    if ((flags & CAB_FLAG_RESERVE) != 0) {
        BYTE reserve[4];
        ok = ReadExactly(*object, position, reserve, sizeof(reserve));
        s.headerReserve = Le16(reserve);
        s.folderReserve = reserve[2];
        s.blockReserve = reserve[3];
        position += sizeof(reserve) + s.headerReserve;
    }
    // The previous cabinet's name and disk label are read just to get past them, since the folder
    // table follows these strings.
    if (ok && (flags & CAB_FLAG_PREVIOUS) != 0)
        ok = ReadString(position, nullptr, 0, nullptr) && ReadString(position, nullptr, 0, nullptr);
    if (ok && (flags & CAB_FLAG_NEXT) != 0)
        ok = ReadString(position, s.nextCabinet, sizeof(s.nextCabinet), &s.nextCabinetLength) &&
             ReadString(position, nullptr, 0, nullptr);
    s.nextFile = s.start + Le32(header + 16);
    // Known only now, after the optional fields of varying length. The file table needs no such
    // search, as the header gives its offset.
    s.folderTable = position;
    if (ok && LoadFolder(0)) return true;
    // A failed Open leaves no half-filled state, so a later Produce answers as if nothing had been
    // opened.
    state_.reset();
    return false;
}

// Records are 8 bytes plus the per-folder reserve: with a reserve of 4, folder 2 lies 24 bytes
// into the table. Loading also sets the block position to the folder's first block, so the caller
// has to restart the decoder, as Produce does.
bool CabHandler::LoadFolder(DWORD index) {
    CabState& s = *state_;
    if (index >= s.folders) return false;
    const std::uint64_t at = s.folderTable + std::uint64_t{index} * (s.folderReserve + CAB_FOLDER_BYTES);
    if (!ReadExactly(*object_, at, s.folder, CAB_FOLDER_BYTES)) return false;
    s.currentFolder = index;
    s.nextBlock = s.start + Le32(s.folder);
    return true;
}

void CabHandler::EndWalk() { state_.reset(); }

int CabHandler::Produce(IoObject** child) {
    if (state_ == nullptr) return ZEP_RC_END_OF_OBJECT;  // not opened
    CabState& s = *state_;
    std::uint16_t folderIndex = 0;
    // Every record read counts against the header's number of files.
    for (;;) {
        if (s.filesRead >= s.files) return ZEP_RC_END_OF_OBJECT;
        ++s.filesRead;
        if (!ReadExactly(*object_, s.nextFile, s.file, CAB_FILE_BYTES)) return ZEP_RC_BAD_RECORD;
        std::uint64_t position = s.nextFile + CAB_FILE_BYTES;
        if (!ReadString(position, s.name, sizeof(s.name), &s.nameLength)) return ZEP_RC_BAD_RECORD;
        s.nextFile = position;
        folderIndex = Le16(s.file + 8);
        // Files that began in an earlier cabinet are passed over.
        if (folderIndex != CAB_FOLDER_CONTINUED_FROM_PREVIOUS && folderIndex != CAB_FOLDER_CONTINUED_BOTH) break;
    }

    std::u16string display = zep::Utf8ToWide(std::string_view(s.name, s.nameLength));
    if (display.size() > CAB_DISPLAY_CHARS) display.resize(CAB_DISPLAY_CHARS);
    // Drops the stored folders, so dir\a.txt is shown as a.txt. The name is for display;
    // CreateMember does not receive it.
    const std::size_t separator = display.find_last_of(u"\\/");
    if (separator != std::u16string::npos) display.erase(0, separator + 1);

    // A file that runs on into the next cabinet lies in the last folder of this one: of 3 folders,
    // index 2.
    const DWORD folder = folderIndex == CAB_FOLDER_CONTINUED_TO_NEXT ? s.folders - 1u : folderIndex;
    bool loaded = false;
    if (static_cast<std::int64_t>(folder) != s.currentFolder) {
        if (!LoadFolder(folder)) return ZEP_RC_BAD_RECORD;
        loaded = true;
    }
    // The low four bits give the method and the higher ones its parameters: 0x1503 yields 3, which
    // is refused.
    const int compression = Le16(s.folder + 6) % 16;
    if (compression != CAB_COMPRESS_NONE && compression != CAB_COMPRESS_MSZIP) {
        shortfall_ = ZEP_ERROR_UNSUPPORTED_MEMBER;
        return ZEP_RC_BAD_RECORD;
    }
    // Within a folder nothing is reset: the next file may start in the middle of a decoded block,
    // and later MSZIP blocks may refer back to earlier output.
    if (loaded || compression != s.compression) {
        s.mszip.StartFolder();
        s.decodedLeft = 0;
        s.compression = compression;
    }

    CMemberFile file;
    int rc = members_.CreateMember(file);
    if (rc != ZEP_RC_OK) return rc;
    rc = CopyFile(file, Le32(s.file));
    file.Close();
    if (rc != ZEP_RC_OK && rc != ZEP_RC_END_OF_OBJECT) {
        members_.DeleteMember();
        return rc;
    }
    // A file continued into the next cabinet ends with this cabinet's data: it is kept.
    return HandOut(display, child);
}

int CabHandler::CopyFile(CMemberFile& file, DWORD length) {
    CabState& s = *state_;
    DWORD left = length;
    DWORD written = 0;
    const DWORD limit = std::min(fileCap_, memberLimit_);
    if (length > limit) shortfall_ = ZEP_ERROR_LIMIT_MEMBER_SIZE;
    // Past the limit the file's bytes are still decoded, and dropped: the next file of the
    // folder begins where this one ends.
    while (left > 0) {
        if (s.decodedLeft == 0) {
            const int rc = DecodeBlock();
            if (rc != ZEP_RC_OK) return rc;
            continue;
        }
        const DWORD take = std::min({left, s.decodedLeft, CAB_WRITE_PIECE});
        // written does not pass limit, so the subtraction cannot wrap. With limit 1000 and 900
        // written, a take of 300 keeps 100, and later pieces keep 0.
        const DWORD keep = std::min(take, limit - written);
        if (keep > 0 && WriteAll(file, written, s.decoded, keep) != ZEP_RC_OK) return ZEP_RC_SHORT_WRITE;
        written += keep;
        s.decoded += take;
        s.decodedLeft -= take;
        left -= take;
    }
    return ZEP_RC_OK;
}

// Makes the next block's bytes available in decoded and decodedLeft. Running out of cabinet data
// gives ZEP_RC_END_OF_OBJECT, which Produce accepts as the end of a file, while damaged data gives
// a code that discards it.
int CabHandler::DecodeBlock() {
    CabState& s = *state_;
    BYTE header[CAB_BLOCK_HEADER_BYTES];
    if (!ReadExactly(*object_, s.nextBlock, header, sizeof(header))) return ZEP_RC_END_OF_OBJECT;
    const DWORD compressedLength = Le16(header + 4);
    const DWORD uncompressedLength = Le16(header + 6);
    const std::uint64_t data = s.nextBlock + sizeof(header) + s.blockReserve;
    if (compressedLength > CAB_BLOCK_INPUT_MAX) return ZEP_RC_BAD_DATA;
    if (compressedLength > 0 && !ReadExactly(*object_, data, s.input, compressedLength))
        return ZEP_RC_END_OF_OBJECT;
    s.nextBlock = data + compressedLength;
    const std::uint32_t checksum = Le32(header);
    // A stored 0 means that the block has no checksum. The data is summed first, and its result
    // seeds the sum over the two length fields.
    if (checksum != 0 && CabChecksum(header + 4, 4, CabChecksum(s.input, compressedLength, 0)) != checksum)
        return ZEP_RC_BAD_DATA;
    // A length of 0 marks a block whose remainder is in the next cabinet, so it cannot be decoded
    // here.
    if (uncompressedLength == 0) return ZEP_RC_END_OF_OBJECT;

    if (s.compression == CAB_COMPRESS_NONE) {
        if (compressedLength != uncompressedLength) return ZEP_RC_BAD_DATA;
        s.decoded = s.input;
        s.decodedLeft = compressedLength;
        return ZEP_RC_OK;
    }
    // The length is tested first, since input may still hold the block before. The two signature
    // bytes are not part of the compressed stream, hence the 2 below.
    if (compressedLength < 2 || uncompressedLength > MSZIP_BLOCK_OUTPUT || s.input[0] != 'C' || s.input[1] != 'K')
        return ZEP_RC_BAD_DATA;
    DWORD produced = 0;
    const int rc = s.mszip.DecodeBlock(s.input + 2, compressedLength - 2, s.output, uncompressedLength, &produced);
    if (rc != ZEP_RC_OK) return rc;
    s.decoded = s.output;
    s.decodedLeft = produced;
    return ZEP_RC_OK;
}
