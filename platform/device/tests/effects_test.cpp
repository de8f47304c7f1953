#include "zep/effects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "zep/testing/temp_device.h"
#include "zep/winerror.h"

namespace {

// The records without their tick counts.
std::vector<std::string> Effects() {
    std::vector<std::string> out;
    for (const auto& line : zep::RecordedEffects()) out.push_back(line.substr(line.find(' ') + 1));
    return out;
}

TEST(Effects, SoundsAndVibrationsAreRecordedInOrder) {
    zep::testing::TempDevice device;
    unsigned char wave[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const char midi[] = "MThd\0\0\0\6";
    EXPECT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(wave), nullptr, SND_MEMORY | SND_SYNC));
    EXPECT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(midi), nullptr, SND_MEMORY | SND_SYNC));
    EXPECT_EQ(Vibrate(0, nullptr, TRUE, 500), S_OK);
    EXPECT_EQ(VibrateStop(), S_OK);
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
    std::ofstream(device.Host("ring.wav")) << "RIFF";
    EXPECT_TRUE(PlaySoundW(u"\\ring.wav", nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP));
    EXPECT_EQ(Effects(), (std::vector<std::string>{"sound wave 44 bytes", "sound midi", "vibrate 500 ms",
                                                    "vibrate stop", "sound stop", "sound file \\ring.wav loop"}));
}

TEST(Effects, RefusesWhatCannotPlay) {
    zep::testing::TempDevice device;
    const char junk[] = "JUNKJUNK";
    EXPECT_FALSE(PlaySoundW(reinterpret_cast<LPCWSTR>(junk), nullptr, SND_MEMORY));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_FALSE(PlaySoundW(u"\\Sounds\\Infected.mid", nullptr, SND_FILENAME));
    VIBRATENOTE note{1, 100};
    EXPECT_EQ(Vibrate(1, &note, FALSE, 100), E_INVALIDARG);
    EXPECT_TRUE(Effects().empty());
}

}  // namespace
