/*
 * Finds, opens and caches the font faces that text is drawn with. A language code is mapped to a
 * regional face by faceFor, and get opens that face from the first search folder that yields it,
 * then reuses it by changing its size. The language, folders and open fonts live in one shared
 * state, and the folders are worked out on first use unless they were set before. Replacing the
 * folders closes the fonts, so pointers obtained from get must not be kept across that call.
 */
#include "runtime/Font.h"

#include <SDL_ttf.h>
#ifdef SLIDEOUT_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include <algorithm>
#include <map>
#include <sys/stat.h>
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
    std::string file;
};

constexpr const char* kRegularFile = "NotoSansCJK-Regular.ttc";
constexpr const char* kBoldFile = "NotoSansCJK-Bold.ttc";
// Where Debian's fonts-noto-cjk puts them: the last resort when fontconfig knows none.
constexpr const char* kSystemDir = "/usr/share/fonts/opentype/noto";

struct State {
    std::string language = "en";
    std::vector<std::string> dirs;  // empty: searchPathFor(the app folder), on first use
    // Keyed by face number and bold; a null font records a failed open.
    std::map<std::pair<int, bool>, Open> fonts;
    // Limits the missing-font warning to one for all faces until the fonts are closed.
    bool reported = false;
    void closeAll() {
        for (auto& [key, f] : fonts)
            if (f.font) TTF_CloseFont(f.font);
        fonts.clear();
        reported = false;
    }
    ~State() {
        // Fonts have to be closed before the library shuts down.
        closeAll();
        if (TTF_WasInit()) TTF_Quit();
    }
};

State& state() {
    static State s;
    return s;
}

bool ensureInit() {
    // Initialisation is tried once and its result kept, so a failure is not retried.
    static bool ok = TTF_WasInit() || TTF_Init() == 0;
    return ok;
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder fontconfig finds the family in, when it is the file of ours (other packagings of
// the family number their faces differently); empty otherwise.
std::string fontconfigDir(const char* pattern, const char* file) {
#ifdef SLIDEOUT_HAVE_FONTCONFIG
    std::string dir;
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
        if (FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(pattern))) {
            // Fontconfig needs both substitutions applied to the pattern before it is matched.
            FcConfigSubstitute(config, want, FcMatchPattern);
            FcDefaultSubstitute(want);
            FcResult result = FcResultNoMatch;
            if (FcPattern* found = FcFontMatch(config, want, &result)) {
                FcChar8* path = nullptr;
                if (FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch && path) {
                    // The string belongs to the found pattern, so it is copied before that pattern
                    // is destroyed.
                    std::string p = reinterpret_cast<const char*>(path);
                    std::size_t slash = p.rfind('/');
                    // Matching returns the closest font even when the family is not installed, so
                    // the file name has to be equal too. For a path /a/b/NotoSansCJK-Bold.ttc and
                    // that bold file, the result is /a/b.
                    if (slash != std::string::npos && p.substr(slash + 1) == file) dir = p.substr(0, slash);
                }
                FcPatternDestroy(found);
            }
            FcPatternDestroy(want);
        }
        FcConfigDestroy(config);
    }
    return dir;
#else
    (void)pattern;
    (void)file;
    return "";
#endif
}

}  // namespace

std::vector<std::string> searchPathFor(const std::string& appDir) {
    std::vector<std::string> dirs;
    auto add = [&dirs](const std::string& d) {
        // Drops the empty result of a failed lookup and the repeat when both weights sit in one
        // folder.
        if (!d.empty() && std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
    };
    const std::string own = (appDir.empty() ? std::string(".") : appDir) + "/fonts";
    add(own);
    // Fontconfig is asked only when the app folder lacks a file: loading its configuration costs.
    if (!isFile(own + "/" + kRegularFile) || !isFile(own + "/" + kBoldFile)) {
        add(fontconfigDir("Noto Sans CJK JP:style=Regular", kRegularFile));
        add(fontconfigDir("Noto Sans CJK JP:style=Bold", kBoldFile));
    }
    add(kSystemDir);
    return dirs;
}

Face faceFor(const std::string& code) {
    std::string c;
    // Lower case and hyphens make "zh_CN" and "zh-cn" the same code.
    for (char ch : code) c += char(ch == '_' ? '-' : std::tolower(static_cast<unsigned char>(ch)));
    // The hyphen in the prefix keeps longer codes such as "kok" from counting as Korean.
    if (c == "ko" || c.rfind("ko-", 0) == 0) return Face::KR;
    // Plain "zh" counts as simplified, while "zh-TW" matches nothing here and gets the Japanese
    // face.
    if (c == "zh-cn" || c == "zh-hans" || c == "zh-sg" || c.rfind("zh-hans-", 0) == 0 || c == "zh") return Face::SC;
    return Face::JP;
}

void setLanguage(const std::string& code) { state().language = code; }
const std::string& language() { return state().language; }

void setSearchPath(std::vector<std::string> dirs) {
    State& s = state();
    // Also forgets failed opens and re-arms the warning, so the new folders get a fresh try.
    s.closeAll();
    s.dirs = std::move(dirs);
}

const std::vector<std::string>& searchPath() {
    State& s = state();
    // The app folder is read at this moment, so it must be set before the first font is needed;
    // changing it later does not alter the folders already worked out. Setting an empty list
    // brings this default back.
    if (s.dirs.empty()) s.dirs = searchPathFor(files::appDir());
    return s.dirs;
}

TTF_Font* get(Face face, bool bold, int pixelSize) {
    if (pixelSize < 1) pixelSize = 1;
    State& s = state();
    auto key = std::make_pair(int(face), bold);
    auto it = s.fonts.find(key);
    if (it != s.fonts.end()) {
        Open& o = it->second;
        // The recorded size changes only when resizing succeeds, so after a failure the next call
        // for that size tries again. Asking for 12, 20 and 12 resizes the one shared font twice.
        if (o.font && o.size != pixelSize && TTF_SetFontSize(o.font, pixelSize) == 0) o.size = pixelSize;
        return o.font;
    }
    TTF_Font* f = nullptr;
    std::string opened;
    if (ensureInit()) {
        const char* file = bold ? kBoldFile : kRegularFile;
        for (auto& d : searchPath()) {
            opened = d + "/" + file;
            // The face's number is its index inside the collection file, so the values of Face
            // must follow the order of the fonts there.
            f = TTF_OpenFontIndex(opened.c_str(), pixelSize, int(face));
            if (f) break;
        }
    }
    if (!f) opened.clear();
    if (!f && !s.reported) {
        s.reported = true;
        std::string dirs;
        for (auto& d : searchPath()) dirs += (dirs.empty() ? "" : ", ") + d;
        rt::log::warn("font Noto Sans CJK not found in " + dirs + "; texts are not drawn");
    }
    if (f) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    // A failure is stored as well, which spares later calls from searching the folders again.
    s.fonts[key] = {f, pixelSize, opened};
    return f;
}

std::string fileOf(Face face, bool bold) {
    // Looks up without opening, so asking for a file has no effect on the cache.
    auto it = state().fonts.find(std::make_pair(int(face), bold));
    return it == state().fonts.end() ? std::string() : it->second.file;
}

std::size_t openFaces() {
    std::size_t n = 0;
    // Failed opens have entries too, hence the null test.
    for (auto& [key, f] : state().fonts) n += f.font != nullptr;
    return n;
}

}  // namespace rt::font
