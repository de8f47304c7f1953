// Sound and vibration. Every sound played and every vibration is recorded, one line each, in
// "\.zep\effects" ("TICK sound KIND DETAIL", "TICK vibrate MS", "TICK vibrate stop"), which
// `./zep device effects` lists. While a presenter with sound is attached (it holds
// "\.zep\presenter.lock"), a wave sound is also left for it in "\.zep\sounds" (the record ends
// "queued NAME") and the presenter plays it ("TICK sound played NAME").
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
// Appends one record (a line; line ends in it become blanks).
ZEPPLAT_API bool RecordEffect(const std::string& what);

// A presenter's attachment as the device's sound output (one at a time).
class ZEPPLAT_API CSoundOutput {
public:
    CSoundOutput();
    ~CSoundOutput();
    CSoundOutput(const CSoundOutput&) = delete;
    CSoundOutput& operator=(const CSoundOutput&) = delete;

    // false when another presenter is attached.
    bool Attached() const { return lockFd_ >= 0; }
    // Host paths of the wave files queued since the attachment or the last call, oldest first;
    // the caller plays and removes each.
    std::vector<std::string> TakeQueued();

private:
    int lockFd_ = -1;
    long long offset_ = 0;
};

}  // namespace zep
