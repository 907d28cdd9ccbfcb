/*
 * Loads sound files and plays them through an exchangeable audio device, or just notes the plays
 * when headless. Sound::load() reads and checks the bytes; play() records the play, then asks
 * openDevice() for a backend and decodes the bytes into a chunk that later plays on that backend
 * reuse. One MixerState, shared by the sounds and SoundMixer's static methods, holds the volume,
 * the chosen backend and whether it is open or has failed.
 */
#include "runtime/Sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/Files.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"

namespace rt {

namespace {

constexpr std::size_t kMaxPlayed = 4096;

struct MixerState {
    double volume = 1;
    bool headless = true;
    const SoundBackend* device = nullptr;  // null: the SDL backend
    bool opened = false;
    bool failed = false;  // the device would not open: headless from then on
    std::vector<PlayedSound> played;
};

MixerState& mixer() {
    static auto* s = new MixerState();
    return *s;
}

const SoundBackend& deviceBackend() {
    MixerState& m = mixer();
    return m.device ? *m.device : sdlSoundBackend();
}

// The device, opened on first use; null when playing headless.
const SoundBackend* openDevice() {
    MixerState& m = mixer();
    if (m.headless || m.failed) return nullptr;
    const SoundBackend& b = deviceBackend();
    if (!m.opened) {
        std::string error;
        if (!b.open(error)) {
            m.failed = true;
            log::warn(std::string("sound: audio device unavailable, playing silently: ") + error);
            return nullptr;
        }
        m.opened = true;
        // A volume set before the device was open was only stored, so it is handed over here.
        b.setVolume(m.volume);
    }
    return &b;
}

// Checks the container tags alone, so a file that passes can still fail in decode(). The size test
// in `at` keeps short files from being read past their end.
bool looksLikeSound(const Bytes& d) {
    auto at = [&](std::size_t off, const char* tag) {
        return d.size() >= off + 4 && std::memcmp(d.data() + off, tag, 4) == 0;
    };
    return (at(0, "RIFF") && at(8, "WAVE")) || at(0, "OggS");
}

// "sfx/hit.loop.wav" gives "hit.loop"; ".wav" keeps its name, as a dot in front starts no
// extension.
std::string stemOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = file.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

}  // namespace

std::shared_ptr<Sound> Sound::load(const std::string& appRelPath) {
    std::shared_ptr<Sound> s(new Sound());
    s->path_ = appRelPath;
    s->name_ = stemOf(appRelPath);
    try {
        s->data_ = files::readApp(appRelPath);
        if (!looksLikeSound(s->data_)) s->error_ = appRelPath + ": not a WAV or OGG sound";
    } catch (const FileError& e) {
        s->error_ = e.what();
    }
    if (!s->error_.empty()) {
        s->data_.clear();
        log::warn("sound: " + s->error_);
    }
    return s;
}

// The chunk goes back to the backend that decoded it, which need not be the mixer's present one; a
// backend must therefore outlive its chunks.
Sound::~Sound() {
    if (chunk_ && chunkBackend_) chunkBackend_->release(chunk_);
}

void Sound::play() {
    if (!ok()) return;
    MixerState& m = mixer();
    m.played.push_back({name_, Loop::instance().now(), m.volume});
    // Drops the older half in one go, so the costly shift is rare: the 4097th entry leaves 2049.
    if (m.played.size() > kMaxPlayed) m.played.erase(m.played.begin(), m.played.begin() + kMaxPlayed / 2);
    log::record("sound", Record{{"name", name_}, {"volume", m.volume}});

    const SoundBackend* b = openDevice();
    if (!b || decodeFailed_) return;
    if (chunkBackend_ != b) {  // first play on this device: decode once, keep the chunk
        if (chunk_ && chunkBackend_) chunkBackend_->release(chunk_);
        chunk_ = nullptr;
        chunkBackend_ = b;
        std::string error;
        chunk_ = b->decode(data_, error);
        if (!chunk_) {
            decodeFailed_ = true;
            log::warn("sound: " + path_ + ": " + error);
            return;
        }
    }
    std::string error;
    if (!b->play(chunk_, error)) log::warn("sound: " + path_ + ": " + error);
}

void SoundMixer::setVolume(double volume) {
    if (!(volume > 0)) volume = 0;  // also NaN
    volume = std::min(volume, 1.0);
    MixerState& m = mixer();
    m.volume = volume;
    // Headless is not looked at here: a device already open keeps up with the volume for when it
    // is used again.
    if (m.opened && !m.failed) deviceBackend().setVolume(volume);
}

double SoundMixer::volume() { return mixer().volume; }

void SoundMixer::useHeadless(bool headless) { mixer().headless = headless; }

bool SoundMixer::headless() {
    MixerState& m = mixer();
    return m.headless || m.failed;
}

// Clearing both flags makes the next audible play open the new backend, even after the former one
// failed. Null goes back to SDL.
void SoundMixer::setDeviceBackend(const SoundBackend* backend) {
    MixerState& m = mixer();
    m.device = backend;
    m.opened = false;
    m.failed = false;
}

std::vector<PlayedSound> SoundMixer::played() { return mixer().played; }

void SoundMixer::clearPlayed() { mixer().played.clear(); }

}  // namespace rt
