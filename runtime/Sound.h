// Sound effects of the app and one global volume. Two mixers: the audio device (an SDL_mixer
// backend, opened on first need) and a headless one that only records what was played.
// Every play is recorded and written to the log, whichever mixer plays it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace rt {

// What an audio device must offer; the window backend supplies one.
struct SoundBackend {
    const char* name;
    bool (*open)(std::string& error);
    void* (*decode)(const Bytes& data, std::string& error);  // a playable chunk or null
    void (*release)(void* chunk);
    bool (*play)(void* chunk, std::string& error);  // from its start, alongside others
    void (*setVolume)(double volume);               // 0..1, every playback
};

const SoundBackend& sdlSoundBackend();

class Sound {
public:
    // Reads a WAV or OGG file of the install folder. A file that cannot be read or is not a
    // sound gives a Sound that plays nothing; error() tells why (also logged as a warning).
    static std::shared_ptr<Sound> load(const std::string& appRelPath);
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Starts a playback from the start; earlier playbacks go on.
    void play();
    const std::string& name() const { return name_; }  // file name without folder and extension
    const std::string& path() const { return path_; }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    Sound() = default;
    std::string name_, path_, error_;
    Bytes data_;
    void* chunk_ = nullptr;
    const SoundBackend* chunkBackend_ = nullptr;
    bool decodeFailed_ = false;
};

struct PlayedSound {
    std::string name;
    double time;    // loop clock, ms
    double volume;  // the global volume at the time
};

class SoundMixer {
public:
    static void setVolume(double volume);  // clamped to 0..1; 0 silences every sound
    static double volume();

    // The host's choice; headless is the default. When the device cannot open, the mixer
    // goes on headless and logs one warning.
    static void useHeadless(bool headless);
    static bool headless();  // also true once the device failed to open
    // The device backend used when not headless (tests put a fake one in).
    static void setDeviceBackend(const SoundBackend* backend);

    // The most recent plays (the oldest are dropped past a few thousand).
    static std::vector<PlayedSound> played();
    static void clearPlayed();
};

}  // namespace rt
