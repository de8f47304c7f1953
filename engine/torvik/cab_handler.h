// CabHandler: the container reader for cabinet files. It reads the cabinet header, walks the
// file records in order, decodes the data blocks of each file's folder (stored or MSZIP),
// writes each file into its private folder and hands the written file out named after the
// cabinet and the file's name. The next cabinet of a set is never opened. It has no cure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "extracting_handler.h"

inline constexpr std::uint32_t CAB_SIGNATURE = 0x4643534D;  // "MSCF"
inline constexpr DWORD CAB_HEADER_BYTES = 36;
inline constexpr DWORD CAB_FOLDER_BYTES = 8;
inline constexpr DWORD CAB_FILE_BYTES = 16;
inline constexpr DWORD CAB_BLOCK_HEADER_BYTES = 8;
inline constexpr DWORD CAB_NAME_BYTES = 256;
inline constexpr DWORD CAB_BLOCK_INPUT_MAX = 38912;
inline constexpr DWORD CAB_DISPLAY_CHARS = 512;
inline constexpr DWORD CAB_WRITE_PIECE = 65535;

inline constexpr std::uint16_t CAB_FLAG_PREVIOUS = 0x1;
inline constexpr std::uint16_t CAB_FLAG_NEXT = 0x2;
inline constexpr std::uint16_t CAB_FLAG_RESERVE = 0x4;
inline constexpr std::uint16_t CAB_FOLDER_CONTINUED_FROM_PREVIOUS = 0xFFFD;
inline constexpr std::uint16_t CAB_FOLDER_CONTINUED_TO_NEXT = 0xFFFE;
inline constexpr std::uint16_t CAB_FOLDER_CONTINUED_BOTH = 0xFFFF;
inline constexpr int CAB_COMPRESS_NONE = 0;
inline constexpr int CAB_COMPRESS_MSZIP = 1;

struct CabState;

class CabHandler : public CExtractingHandler {
public:
    CabHandler();
    ~CabHandler() override;

    bool Open(IoObject* object) override;
    int Cure(IoObject*) override { return ZEP_RC_NO_CURE; }

    // The next cabinet's name that the header gives (kept, never opened).
    std::string NextCabinetName() const;

protected:
    // Keeps at most fileCap bytes of each file (tests use a small one), whatever limit the
    // scanner sets.
    explicit CabHandler(DWORD fileCap);

private:
    // 0 with the member; ZEP_RC_END_OF_OBJECT when all file records are done;
    // ZEP_RC_BAD_RECORD for a record that cannot be read or an unsupported compression;
    // ZEP_RC_CANNOT_CREATE, ZEP_RC_BAD_DATA or ZEP_RC_SHORT_WRITE while extracting (no partial
    // file stays behind); the open's code.
    int Produce(IoObject** child) override;
    void EndWalk() override;
    bool ReadString(std::uint64_t& position, char* buffer, DWORD capacity, DWORD* length);
    bool LoadFolder(DWORD index);
    int CopyFile(CMemberFile& file, DWORD length);
    int DecodeBlock();

    const DWORD fileCap_;
    std::unique_ptr<CabState> state_;
};
