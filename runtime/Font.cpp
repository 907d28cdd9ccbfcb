#include "runtime/Font.h"

#include <SDL_ttf.h>

#include <map>
#include <utility>

#include "runtime/Files.h"
#include "runtime/Log.h"

namespace rt::font {

namespace {

// One open face per regional face and weight, set to the size asked for last: every size of a
// face shares its tables, which for these fonts run to megabytes.
struct Open {
    TTF_Font* font = nullptr;
    int size = 0;
};

struct State {
    std::string language = "en";
    std::vector<std::string> dirs{"/usr/share/fonts/opentype/noto"};
    std::map<std::pair<int, bool>, Open> fonts;
    bool reported = false;
    ~State() {
        for (auto& [key, f] : fonts)
            if (f.font) TTF_CloseFont(f.font);
        if (TTF_WasInit()) TTF_Quit();
    }
};

State& state() {
    static State s;
    return s;
}

bool ensureInit() {
    static bool ok = TTF_WasInit() || TTF_Init() == 0;
    return ok;
}

}  // namespace

Face faceFor(const std::string& code) {
    std::string c;
    for (char ch : code) c += char(ch == '_' ? '-' : std::tolower(static_cast<unsigned char>(ch)));
    if (c == "ko" || c.rfind("ko-", 0) == 0) return Face::KR;
    if (c == "zh-cn" || c == "zh-hans" || c == "zh-sg" || c.rfind("zh-hans-", 0) == 0 || c == "zh")
        return Face::SC;
    return Face::JP;
}

void setLanguage(const std::string& code) { state().language = code; }
const std::string& language() { return state().language; }

void setSearchPath(std::vector<std::string> dirs) { state().dirs = std::move(dirs); }

TTF_Font* get(Face face, bool bold, int pixelSize) {
    if (pixelSize < 1) pixelSize = 1;
    State& s = state();
    auto key = std::make_pair(int(face), bold);
    auto it = s.fonts.find(key);
    if (it != s.fonts.end()) {
        Open& o = it->second;
        if (o.font && o.size != pixelSize && TTF_SetFontSize(o.font, pixelSize) == 0) o.size = pixelSize;
        return o.font;
    }
    TTF_Font* f = nullptr;
    if (ensureInit()) {
        const char* file = bold ? "NotoSansCJK-Bold.ttc" : "NotoSansCJK-Regular.ttc";
        // The install folder's own fonts first (the browser's package carries a subset there).
        std::vector<std::string> dirs{files::appDir() + "/fonts"};
        dirs.insert(dirs.end(), s.dirs.begin(), s.dirs.end());
        for (auto& d : dirs) {
            f = TTF_OpenFontIndex((d + "/" + file).c_str(), pixelSize, int(face));
            if (f) break;
        }
    }
    if (!f && !s.reported) {
        s.reported = true;
        rt::log::warn("font Noto Sans CJK not found; texts are not drawn");
    }
    if (f) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    s.fonts[key] = {f, pixelSize};
    return f;
}

std::size_t openFaces() {
    std::size_t n = 0;
    for (auto& [key, f] : state().fonts) n += f.font != nullptr;
    return n;
}

}  // namespace rt::font
