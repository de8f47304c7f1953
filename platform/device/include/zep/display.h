// The device's screen: one profile per device (size, dots per inch, platform type), kept in the
// hidden folder as "\.zep\display", one line naming the profile ("pocketpc-240x320"). A device
// without the file has the first profile. GetSystemMetrics, GetDeviceCaps and
// SystemParametersInfoW answer from it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "zep/wintypes.h"

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;

inline constexpr UINT SPI_GETPLATFORMTYPE = 257;
inline constexpr UINT SPI_GETOEMINFO = 258;

namespace zep {

enum class PlatformType { PocketPC, SmartPhone };

struct DisplayProfile {
    const char* name;
    int width;   // pixels
    int height;
    int dpi;     // both directions
    PlatformType platform;
};

// Every profile a device can have; the first is the default.
ZEPPLAT_API std::span<const DisplayProfile> DisplayProfiles();
// nullptr for a name that is no profile.
ZEPPLAT_API const DisplayProfile* FindDisplayProfile(std::string_view name);
// The profile of the current device (read once per device folder; a file naming no profile
// counts as missing).
ZEPPLAT_API const DisplayProfile& CurrentDisplayProfile();
// Writes the profile file of a device folder (`./zep device create` calls it once). false with
// ERROR_INVALID_PARAMETER for an unknown name, or the error of the write.
ZEPPLAT_API bool WriteDisplayProfile(const std::string& deviceFolder, std::string_view name);
// A length scaled from 96 dots per inch to the device's, rounded toward zero.
ZEPPLAT_API int ScaleToDisplay(int length96);

}  // namespace zep

extern "C" {
// Unknown indexes answer 0.
ZEPPLAT_API int GetSystemMetrics(int index);
// SPI_GETPLATFORMTYPE ("PocketPC" or "SmartPhone") and SPI_GETOEMINFO: param is the buffer's
// size in bytes; FALSE with ERROR_INSUFFICIENT_BUFFER when the text and its terminator do not
// fit, ERROR_INVALID_PARAMETER for other actions or a NULL buffer.
ZEPPLAT_API BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID value, UINT winIni);
}
