// The audio device through SDL_mixer: chunks decoded from memory, played on any free
// channel (more channels are added when all are busy), one volume for every channel.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>

#include "runtime/Sound.h"

namespace rt {

namespace {

constexpr int kMaxChannels = 64;
// Kept because channels added later must be given it again; SDL_mixer's scale runs from 0 to 128.
int gVolume = MIX_MAX_VOLUME;

bool sdlOpen(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        error = Mix_GetError();
        // Undoes the init above, so a failed open leaves no audio subsystem held.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void* sdlDecode(const Bytes& data, std::string& error) {
    SDL_RWops* rw = SDL_RWFromConstMem(data.data(), static_cast<int>(data.size()));
    // The 1 makes SDL_mixer close rw itself, on failure too. The chunk holds its own decoded
    // samples, so data need not outlive the call.
    Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
    if (!chunk) error = Mix_GetError();
    return chunk;
}

void sdlRelease(void* chunk) { Mix_FreeChunk(static_cast<Mix_Chunk*>(chunk)); }

bool sdlPlay(void* chunk, std::string& error) {
    auto* c = static_cast<Mix_Chunk*>(chunk);
    // -1 asks for the first free channel and 0 for no repeats; a negative result means none was
    // free.
    if (Mix_PlayChannel(-1, c, 0) >= 0) return true;
    int channels = Mix_AllocateChannels(-1);
    if (channels < kMaxChannels) {
        // From 8 channels the count grows to 17, 35 and then 64, where the cap holds.
        Mix_AllocateChannels(std::min(kMaxChannels, channels * 2 + 1));
        // New channels start at full volume, so the current one is set again on all.
        Mix_Volume(-1, gVolume);
        if (Mix_PlayChannel(-1, c, 0) >= 0) return true;
    }
    error = Mix_GetError();
    return false;
}

void sdlSetVolume(double volume) {
    gVolume = static_cast<int>(std::lround(volume * MIX_MAX_VOLUME));
    Mix_Volume(-1, gVolume);
}

const SoundBackend kSdl{"sdl_mixer", sdlOpen, sdlDecode, sdlRelease, sdlPlay, sdlSetVolume};

}  // namespace

const SoundBackend& sdlSoundBackend() { return kSdl; }

}  // namespace rt
