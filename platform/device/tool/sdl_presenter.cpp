/*
 * Shows the device's screen in an SDL window and feeds the host's keyboard and mouse back to the
 * device. Screen sets up the window, renderer and texture, then loops: it passes on pending
 * events, plays queued sounds, captures the screen into the texture and presents it scaled.
 * DeviceKey translates the keys, CSpeaker keeps the audio device open between sounds, and
 * SaveShown writes the picture when a frame count was given. The loop ends on a quit event or
 * after that count.
 */
#include "sdl_presenter.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "zep/display.h"
#include "zep/effects.h"
#include "zep/input.h"
#include "zep/paint.h"
#include "zep/png_file.h"

namespace zep::devicetool {
namespace {

constexpr int kMaxScale = 8;
// The pause after each pass, in milliseconds, which holds the loop to about 60 frames a second at
// most.
constexpr Uint32 kFrameMs = 16;

std::optional<UINT> DeviceKey(SDL_Keycode key) {
    switch (key) {
    case SDLK_F1: return VK_TSOFT1;
    case SDLK_F2: return VK_TSOFT2;
    case SDLK_UP: return VK_TUP;
    case SDLK_DOWN: return VK_TDOWN;
    case SDLK_LEFT: return VK_TLEFT;
    case SDLK_RIGHT: return VK_TRIGHT;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_TACTION;
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE: return VK_TBACK;
    case SDLK_HOME: return VK_TTALK;
    case SDLK_END: return VK_TEND;
    case SDLK_ASTERISK:
    case SDLK_KP_MULTIPLY: return VK_TSTAR;
    case SDLK_HASH: return VK_TPOUND;
    default: break;
    }
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
    // SDL numbers the keypad digits 1 to 9 in a row and puts 0 after 9, so keypad 0 needs a test
    // of its own.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<UINT>('1' + (key - SDLK_KP_1));
    if (key == SDLK_KP_0) return static_cast<UINT>('0');
    return std::nullopt;
}

struct Options {
    int scale = 2;
    int frames = 0;  // 0: until closed
    std::string save;
};

// Reads the arguments as pairs: ++i steps on to the value, which leaves the option's name at i -
// 1. An option without a value fails, and a repeated option keeps its last value.
bool Parse(const std::vector<std::string>& args, Options* out) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i + 1 >= args.size()) return false;
        const std::string& value = args[++i];
        if (args[i - 1] == "--scale") {
            out->scale = std::atoi(value.c_str());
            if (out->scale < 1 || out->scale > kMaxScale) return false;
        } else if (args[i - 1] == "--frames") {
            out->frames = std::atoi(value.c_str());
            if (out->frames < 1) return false;
        } else if (args[i - 1] == "--save") {
            out->save = value;
        } else {
            return false;
        }
    }
    // --frames and --save go together: both given or both left out passes, one alone fails.
    return out->save.empty() == (out->frames == 0);
}

// What the window shows, read back and taken at the device's size.
bool SaveShown(SDL_Renderer* renderer, int width, int height, int scale, const std::string& path) {
    std::vector<Uint32> shown(static_cast<std::size_t>(width) * scale * height * scale);
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shown.data(), width * scale * 4) != 0)
        return false;
    ImagePixels image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.argb.resize(static_cast<std::size_t>(width) * height);
    // Takes the top left pixel of each scale by scale block. At width 240 and scale 2 a window row
    // has 480 pixels, so device pixel (2, 1) is read from 1 * 2 * 480 + 2 * 2 = 964. The alpha
    // byte is set to opaque.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.argb[static_cast<std::size_t>(y) * width + x] =
                shown[static_cast<std::size_t>(y) * scale * width * scale + static_cast<std::size_t>(x) * scale] |
                0xFF000000u;
    return WritePngFile(path, image);
}

// The device's sounds: each queued wave goes to the host's audio device (opened for the first
// one, and again for a wave of another format) and is removed.
class CSpeaker {
public:
    ~CSpeaker() {
        if (device_) SDL_CloseAudioDevice(device_);
        if (audio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // Each file is removed whether or not it could be played, so a host without audio does not let
    // the waves pile up. The recorded effect carries the file name without its folder.
    void Play(CSoundOutput& output) {
        for (const std::string& path : output.TakeQueued()) {
            std::string name = path.substr(path.rfind('/') + 1);
            RecordEffect(std::string("sound ") + (PlayFile(path) ? "played " : "unplayed ") + name);
            std::remove(path.c_str());
        }
    }

private:
    bool PlayFile(const std::string& path) {
        if (!audio_) audio_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        SDL_AudioSpec wanted{};
        Uint8* data = nullptr;
        Uint32 length = 0;
        if (!audio_ || !SDL_LoadWAV(path.c_str(), &wanted, &data, &length)) return false;
        if (device_ &&
            (wanted.freq != format_.freq || wanted.format != format_.format || wanted.channels != format_.channels)) {
            SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        if (!device_) {
            // With no changes allowed, SDL converts for the hardware itself and format_ matches
            // the wave's rate, sample format and channels, which the comparison above relies on.
            // The device opens paused, hence the unpause.
            device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &format_, 0);
            if (device_) SDL_PauseAudioDevice(device_, 0);
        }
        bool played = device_ && SDL_QueueAudio(device_, data, length) == 0;
        // SDL_QueueAudio has copied the samples, so the buffer can go at once even while the sound
        // still plays.
        SDL_FreeWAV(data);
        return played;
    }

    bool audio_ = false;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec format_{};
};

}  // namespace

int Screen(const Invocation& call) {
    if (!DeviceExists(call.deviceFolder)) return Fail("no device at " + call.deviceFolder);
    Options options;
    if (!Parse(call.args, &options)) return Fail("usage: screen [--scale 1-8] [--frames N --save FILE.png]");
    const DisplayProfile& profile = CurrentDisplayProfile();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Fail(std::string("screen: no display: ") + SDL_GetError());
    std::string title = "Device " + call.deviceFolder + " (" + profile.name + ")";
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          profile.width * options.scale, profile.height * options.scale, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                        SDL_TEXTUREACCESS_STREAMING, profile.width, profile.height)
                                    : nullptr;
    int status = 0;
    // Each creation step is skipped if the one before it failed, so a null texture stands for a
    // failure of any of the three.
    if (!texture) {
        status = Fail(std::string("screen: ") + SDL_GetError());
    } else {
        ImagePixels frame;
        CSoundOutput sound;  // another presenter may have it: this one then shows only
        // Lives inside this block so that its destructor closes the audio device before SDL_Quit
        // runs below.
        CSpeaker speaker;
        bool running = true;
        for (int shown = 0; running; ++shown) {
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
                if (event.type == SDL_QUIT) running = false;
                if (event.type == SDL_KEYDOWN && !event.key.repeat)
                    if (auto vk = DeviceKey(event.key.keysym.sym)) PressKey(*vk);
                // Window positions are divided by the scale to get device pixels: at scale 2,
                // (101, 50) becomes (50, 25). Moves count only while the left button is held, as a
                // stylus touching the screen.
                if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT)
                    StylusDown(event.button.x / options.scale, event.button.y / options.scale);
                if (event.type == SDL_MOUSEMOTION && (event.motion.state & SDL_BUTTON_LMASK))
                    StylusMove(event.motion.x / options.scale, event.motion.y / options.scale);
                if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT)
                    StylusUp(event.button.x / options.scale, event.button.y / options.scale);
            }
            if (sound.Attached()) speaker.Play(sound);
            CaptureScreen(&frame);
            SDL_UpdateTexture(texture, nullptr, frame.argb.data(), profile.width * 4);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            // shown counts from 0, so with --frames 1 the first pass saves and ends. Without
            // --frames the count is 0 and this is skipped.
            if (options.frames && shown + 1 >= options.frames) {
                // Read back before the buffers swap.
                if (!SaveShown(renderer, profile.width, profile.height, options.scale, options.save))
                    status = Fail("screen: cannot save " + options.save);
                running = false;
            }
            SDL_RenderPresent(renderer);
            if (running) SDL_Delay(kFrameMs);
        }
    }
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}

}  // namespace zep::devicetool
