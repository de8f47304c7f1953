// Sound and vibration. The device has no speaker or motor here: every sound played and every
// vibration is recorded, one line each, in "\.zep\effects" ("TICK sound KIND DETAIL",
// "TICK vibrate MS", "TICK vibrate stop"), which `./zep device effects` lists.
#pragma once

#include <string>
#include <vector>

#include "zep/wintypes.h"

inline constexpr DWORD SND_SYNC = 0x0000;
inline constexpr DWORD SND_ASYNC = 0x0001;
inline constexpr DWORD SND_NODEFAULT = 0x0002;
inline constexpr DWORD SND_MEMORY = 0x0004;
inline constexpr DWORD SND_LOOP = 0x0008;
inline constexpr DWORD SND_NOSTOP = 0x0010;
inline constexpr DWORD SND_ALIAS = 0x00010000;
inline constexpr DWORD SND_FILENAME = 0x00020000;

struct VIBRATENOTE {
    BYTE bAmplitude;
    DWORD dwDuration;
};
inline constexpr DWORD INFINITE_VIBRATE = 0xFFFFFFFF;

extern "C" {
// Records the sound and returns TRUE (a synchronous play returns at once). With SND_MEMORY the
// data is a wave file ("RIFF", its size from its header) or a MIDI file ("MThd"); anything else
// fails. A NULL sound stops what plays. A file name is a device path.
ZEPPLAT_API BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);
// Records a vibration of timeout ms (INFINITE_VIBRATE: until stopped); notes are not supported
// (count 0 only, E_INVALIDARG otherwise).
ZEPPLAT_API HRESULT Vibrate(DWORD noteCount, const VIBRATENOTE* notes, BOOL repeat, DWORD timeout);
ZEPPLAT_API HRESULT VibrateStop();
}

namespace zep {

// The recorded effects of the current device, oldest first.
ZEPPLAT_API std::vector<std::string> RecordedEffects();

}  // namespace zep
