// ZipHandler: the container reader for ZIP archives. It finds the end-of-central-directory
// record, walks the central directory (or, without one, the local headers from the start),
// extracts each member into its private folder (stored members copied, deflated ones inflated)
// and hands the extracted file out named after the archive and the member's stored name. An
// archive comment and file comments are members too. It has no cure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "extracting_handler.h"

inline constexpr std::uint32_t ZIP_SIG_LOCAL = 0x04034B50;
inline constexpr std::uint32_t ZIP_SIG_CENTRAL = 0x02014B50;
inline constexpr std::uint32_t ZIP_SIG_END = 0x06054B50;
inline constexpr std::uint32_t ZIP_SIG_DESCRIPTOR = 0x08074B50;

inline constexpr DWORD ZIP_END_RECORD_BYTES = 22;
inline constexpr DWORD ZIP_CENTRAL_BYTES = 46;
inline constexpr DWORD ZIP_LOCAL_BYTES = 30;
inline constexpr DWORD ZIP_NAME_BYTES = 496;         // the stored name kept for the display name
inline constexpr DWORD ZIP_DISPLAY_CHARS = 512;
inline constexpr DWORD ZIP_SEARCH_WINDOW = 2048;
inline constexpr DWORD ZIP_SEARCH_POSITIONS = 65558;  // the longest comment and the end record
inline constexpr DWORD ZIP_INFLATE_PIECE = 512;
inline constexpr DWORD ZIP_INFLATE_INPUT_MAX = 131072;  // bounds the time per member
inline constexpr DWORD ZIP_BOMB_UNCOMPRESSED = 0x0FFFFFFE;
inline constexpr DWORD ZIP_BOMB_COMPRESSED = 1048576;

struct ZipArchiveState;

class ZipHandler : public CExtractingHandler {
public:
    ZipHandler();
    ~ZipHandler() override;

    bool Open(IoObject* object) override;
    int Cure(IoObject*) override { return ZEP_RC_NO_CURE; }

private:
    // 0 with the member; ZEP_RC_END_OF_OBJECT when there are no more or a header cannot be
    // read; ZEP_RC_BAD_RECORD for a member whose method or encryption it cannot handle;
    // ZEP_RC_CANNOT_CREATE, the open's code or ZEP_RC_NO_MEMORY; ZEP_RC_SHORT_WRITE when a
    // member file cannot be written whole (no partial file stays behind).
    int Produce(IoObject** child) override;
    void EndWalk() override;
    bool FindArchive();
    bool SearchEndRecord();
    bool BeginsWithLocalHeader();
    int ReadNextEntry();
    int ExtractEntry(IoObject** child);
    int ExtractBytes(std::uint64_t position, DWORD length, std::u16string_view display, IoObject** child);
    // Closes the member file and hands it out when rc is 0; otherwise deletes it and gives rc.
    int Finish(CMemberFile& file, int rc, std::u16string_view display, IoObject** child);
    int CopyStored(CMemberFile& file, std::uint64_t position, DWORD length);
    int InflateRaw(CMemberFile& file, std::uint64_t position, DWORD length, DWORD limit);

    std::unique_ptr<ZipArchiveState> state_;
};
