// Draws the campaign pictures: each SVG of this folder rasterised, with its title and
// tagline set in Noto Sans CJK, saved as PNG.
// Usage: maker-services-pictures ART_DIR OUT_DIR FONT.ttc
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <string>

namespace {

// The name is the stem of both the SVG read from ART_DIR and the PNG written to OUT_DIR, so
// "campaign-relax" maps campaign-relax.svg to campaign-relax.png.
struct Picture {
    const char* name;
    const char* title;
    const char* tagline;
};

const Picture kPictures[] = {
    {"campaign-challenge", "Challenge mode", "Ten levels. Three stars each."},
    {"campaign-relax", "Relax mode", "Every puzzle open. No clock."},
    {"campaign-pipe-garden", "Pipe Garden", "Water every flower. Coming soon."},
    {"campaign-lantern-path", "Lantern Path", "Light the hill in one stroke."},
};

constexpr int kWidth = 540;
constexpr int kHeight = 720;

// Centres one unwrapped line across the target, with centreY as its vertical middle. On a 540
// pixel target a 300 pixel line starts at x = 120, while a 600 pixel line starts at -30 and is
// clipped at both edges. False means the text could not be rendered.
bool drawText(SDL_Surface* target, TTF_Font* font, const char* text, int centreY) {
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* line = TTF_RenderUTF8_Blended(font, text, white);
    if (!line) return false;
    SDL_Rect at{(target->w - line->w) / 2, centreY - line->h / 2, line->w, line->h};
    SDL_BlitSurface(line, nullptr, target, &at);
    SDL_FreeSurface(line);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ART_DIR OUT_DIR FONT.ttc\n", argv[0]);
        return 2;
    }
    std::string artDir = argv[1], outDir = argv[2];
    // No SDL subsystem is needed because all drawing happens on surfaces in memory. The tests
    // differ because IMG_Init returns the formats it loaded, not an error code, so 0 there is the
    // failure.
    if (SDL_Init(0) != 0 || TTF_Init() != 0 || IMG_Init(IMG_INIT_PNG) == 0) {
        std::fprintf(stderr, "init: %s\n", SDL_GetError());
        return 1;
    }
    // A TTF_Font has one size at a time, so the file is opened once per size; index 0 takes the
    // first face of the collection.
    TTF_Font* titleFont = TTF_OpenFontIndex(argv[3], 44, 0);
    TTF_Font* taglineFont = TTF_OpenFontIndex(argv[3], 24, 0);
    if (!titleFont || !taglineFont) {
        std::fprintf(stderr, "font: %s\n", TTF_GetError());
        return 1;
    }
    int failures = 0;
    for (const Picture& p : kPictures) {
        std::string svg = artDir + "/" + p.name + ".svg";
        SDL_RWops* rw = SDL_RWFromFile(svg.c_str(), "rb");
        SDL_Surface* art = rw ? IMG_LoadSizedSVG_RW(rw, kWidth, kHeight) : nullptr;
        // The sized SVG loader leaves the stream open, so it is closed here whether or not the art
        // loaded.
        if (rw) SDL_RWclose(rw);
        if (!art) {
            std::fprintf(stderr, "%s: %s\n", svg.c_str(), IMG_GetError());
            ++failures;
            continue;
        }
        SDL_Surface* canvas = SDL_ConvertSurfaceFormat(art, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(art);
        // The chain stops at the first failure, which keeps a null canvas away from drawText and
        // leaves a half-lettered picture unsaved.
        bool ok = canvas && drawText(canvas, titleFont, p.title, 58) && drawText(canvas, taglineFont, p.tagline, 112);
        std::string png = outDir + "/" + p.name + ".png";
        if (!ok || IMG_SavePNG(canvas, png.c_str()) != 0) {
            std::fprintf(stderr, "%s: %s\n", png.c_str(), SDL_GetError());
            ++failures;
        }
        SDL_FreeSurface(canvas);
    }
    TTF_CloseFont(titleFont);
    TTF_CloseFont(taglineFont);
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
    return failures == 0 ? 0 : 1;
}
