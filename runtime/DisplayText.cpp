/*
 * Breaks a text into lines, sizes its box and draws the lines into an SDL surface. Setters that
 * affect the layout go through touch(), which drops the cached lines and, with auto size on, fits
 * the box at once. Queries and rendering call relayout() first; it rebuilds the lines only when
 * they are stale or the language in effect has changed. Layout measures with an enlarged font and
 * stores results in units, while renderSurface() opens the font at the size the screen needs and
 * places the stored lines.
 */
#include "runtime/DisplayText.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "runtime/Font.h"

namespace rt {

namespace {

// Texts are measured at this many pixels per unit, so that metrics do not depend on the
// screen and keep sub-unit precision.
constexpr int kMeasureScale = 4;

// Decodes one code point at s[i], advancing i; malformed bytes give U+FFFD.
char32_t nextCodePoint(const std::string& s, std::size_t& i) {
    // The first byte is consumed whatever it holds, so callers that loop until the end always move
    // forward.
    auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further
    // bytes. E3 81 82 starts with 3 and becomes 0x3042.
    char32_t cp = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // A byte that does not continue the sequence is left unread, so the next call decodes it
        // as a character of its own.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

char32_t lastCodePoint(const std::string& s) {
    std::size_t i = s.size();
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
    // The loop stopped just after the lead byte; this steps onto it. An empty string decodes its
    // terminator and gives 0.
    if (i > 0) --i;
    return nextCodePoint(s, i);
}

// Scripts written without spaces: a line may break before any of their characters.
bool breaksAnywhere(char32_t c) {
    return (c >= 0x3000 && c <= 0x30FF) ||  // CJK punctuation, kana
           (c >= 0x3400 && c <= 0x9FFF) ||  // CJK ideographs
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Characters that must not begin a line (they stay with the one before).
bool noLineStart(char32_t c) {
    static const char32_t list[] = {U'、', U'。', U'，', U'．', U'！', U'？', U'）', U'」', U'』', U'】', U'〉',
                                    U'》', U'ー', U'・', U'…',  U'ぁ', U'ぃ', U'ぅ', U'ぇ', U'ぉ', U'っ', U'ゃ',
                                    U'ゅ', U'ょ', U'ァ', U'ィ', U'ゥ', U'ェ', U'ォ', U'ッ', U'ャ', U'ュ', U'ョ',
                                    U'：', U'；', U'〜', U',',  U'.',  U'!',  U'?',  U')',  U':',  U';'};
    return std::find(std::begin(list), std::end(list), c) != std::end(list);
}

struct Token {
    std::string text;
    bool space;
};

// Splits a paragraph into the pieces between which a line may break. Each whitespace character is
// a token of its own, letters gather into words, and CJK characters stand alone unless closing
// punctuation joins them: "ab, 世界。" gives "ab,", " ", "世" and "界。".
std::vector<Token> tokenize(const std::string& para) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < para.size()) {
        std::size_t start = i;
        char32_t c = nextCodePoint(para, i);
        std::string ch = para.substr(start, i - start);
        // U+3000 also lies in the range of breaksAnywhere(), so the space test has to come first.
        bool space = c == U' ' || c == U'\t' || c == 0x3000;
        if (space) {
            out.push_back({ch, true});
        } else if (noLineStart(c) && !out.empty() && !out.back().space) {
            out.back().text += ch;
        } else if (breaksAnywhere(c) || out.empty() || out.back().space ||
                   breaksAnywhere(lastCodePoint(out.back().text))) {
            out.push_back({ch, false});
        } else {
            out.back().text += ch;
        }
    }
    return out;
}

// Expects a font opened at kMeasureScale times the text size and returns units: 50 measured pixels
// are 12.5. Without a font every width is 0, so nothing wraps.
double measure(TTF_Font* f, const std::string& s) {
    if (!f || s.empty()) return 0;
    int w = 0, h = 0;
    TTF_SizeUTF8(f, s.c_str(), &w, &h);
    return double(w) / kMeasureScale;
}

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// Straight-alpha "over" of src onto dst at (x, y), both ARGB8888.
void compose(SDL_Surface* dst, SDL_Surface* src, int x, int y) {
    for (int sy = 0; sy < src->h; ++sy) {
        int dy = y + sy;
        if (dy < 0 || dy >= dst->h) continue;
        auto* s = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(src->pixels) + sy * src->pitch);
        auto* d = reinterpret_cast<std::uint32_t*>(static_cast<char*>(dst->pixels) + dy * dst->pitch);
        for (int sx = 0; sx < src->w; ++sx) {
            int dx = x + sx;
            if (dx < 0 || dx >= dst->w) continue;
            std::uint32_t sp = s[sx], sa = sp >> 24;
            if (sa == 0) continue;
            std::uint32_t dp = d[dx], da = dp >> 24;
            // An opaque source or an empty destination needs no mixing, and copying keeps the
            // source's exact colour.
            if (sa == 255 || da == 0) {
                d[dx] = sp;
                continue;
            }
            // Colours are weighted by their share of the resulting alpha. Black at alpha 128 over
            // opaque white gives fa = 128/255, fd = 127/255 and oa = 1, so each channel becomes
            // 127.
            double fa = sa / 255.0, fd = da / 255.0 * (1 - fa), oa = fa + fd;
            auto ch = [&](int shift) {
                double v = (((sp >> shift) & 255) * fa + ((dp >> shift) & 255) * fd) / oa;
                return std::uint32_t(std::lround(v)) << shift;
            };
            d[dx] = (std::uint32_t(std::lround(oa * 255)) << 24) | ch(16) | ch(8) | ch(0);
        }
    }
}
}  // namespace

TextField::TextField() = default;

void TextField::touch() {
    laidOut_ = false;
    if (autoSize_ != AutoSize::None) {
        // Must run before the box changes, since wrapped lines depend on the current width. With
        // word wrap on, only the height is fitted.
        relayout();
        double newW = boxW_;
        if (!wordWrap_) newW = textWidth() + 2 * kGutter;
        double newH = textHeight() + 2 * kGutter;
        // Uses the old boxW_, so it has to precede the assignment below. Shrinking from 100 to 60
        // moves x by 20 when centred and by 40 when right-aligned, which holds the centre or right
        // edge in place.
        if (autoSize_ == AutoSize::Center) setX(x() + (boxW_ - newW) / 2);
        if (autoSize_ == AutoSize::Right) setX(x() + boxW_ - newW);
        boxW_ = newW;
        boxH_ = newH;
        laidOut_ = false;
    }
    contentChanged();
}

void TextField::setText(std::string t) {
    if (t == text_) return;
    text_ = std::move(t);
    touch();
}

void TextField::setSize(double s) {
    if (s == size_ || s <= 0) return;
    size_ = s;
    touch();
}

void TextField::setBold(bool b) {
    if (b == bold_) return;
    bold_ = b;
    touch();
}

void TextField::setColor(std::uint32_t rgb) {
    rgb &= 0xFFFFFF;
    if (rgb == color_) return;
    color_ = rgb;
    // Colour is read only while rendering, so the cached lines stay valid.
    contentChanged();
}

void TextField::setAlign(Align a) {
    if (a == align_) return;
    align_ = a;
    // Lines are stored without a position and renderSurface() aligns them, so no new layout is
    // needed.
    contentChanged();
}

bool TextField::setAlign(const std::string& a) {
    if (a == "left") setAlign(Align::Left);
    else if (a == "center") setAlign(Align::Center);
    else if (a == "right") setAlign(Align::Right);
    else return false;
    return true;
}

void TextField::setMultiline(bool on) {
    if (on == multiline_) return;
    multiline_ = on;
    touch();
}

void TextField::setWordWrap(bool on) {
    if (on == wordWrap_) return;
    wordWrap_ = on;
    touch();
}

void TextField::setAutoSize(AutoSize a) {
    if (a == autoSize_) return;
    autoSize_ = a;
    touch();
}

void TextField::setLanguage(std::string code) {
    if (code == language_) return;
    language_ = std::move(code);
    touch();
}

double TextField::width() const { return boxW_ * std::fabs(scaleX()); }
double TextField::height() const { return boxH_ * std::fabs(scaleY()); }

// Inverse of width(): asking for 100 at scale 2 stores a box of 50. The lower bound avoids
// dividing by zero when the scale is 0.
void TextField::setWidth(double w) { setBox(w / std::max(1e-9, std::fabs(scaleX())), boxH_); }
void TextField::setHeight(double h) { setBox(boxW_, h / std::max(1e-9, std::fabs(scaleY()))); }

// Bypasses touch(), so auto size does not refit the box until a later change calls it.
void TextField::setBox(double w, double h) {
    w = std::max(0.0, w);
    h = std::max(0.0, h);
    if (w == boxW_ && h == boxH_) return;
    boxW_ = w;
    boxH_ = h;
    laidOut_ = false;
    contentChanged();
}

void TextField::relayout() const {
    const std::string& lang = language_.empty() ? font::language() : language_;
    // With no language of its own the field follows font::language(), so a switch there is noticed
    // here without any setter being called.
    if (laidOut_ && lang == layoutLanguage_) return;
    laidOut_ = true;
    layoutLanguage_ = lang;
    lines_.clear();
    // Opened at four times the size, so 12 units become 48 pixels and widths come out in quarter
    // units.
    TTF_Font* f = font::get(font::faceFor(lang), bold_, int(std::lround(size_ * kMeasureScale)));
    lineHeight_ = f ? double(TTF_FontLineSkip(f)) / kMeasureScale : size_ * 1.4;
    ascent_ = f ? double(TTF_FontAscent(f)) / kMeasureScale : size_;
    double maxW = wordWrap_ ? std::max(1.0, boxW_ - 2 * kGutter) : 1e300;

    std::vector<std::string> paras;
    std::string cur;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        char c = text_[i];
        if (c == '\r' || c == '\n') {
            paras.push_back(cur);
            cur.clear();
            // Skips the second half of "\r\n" so that the pair makes one break.
            if (c == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    // Runs even when cur is empty, so an empty text still has one line and a trailing newline adds
    // an empty last one.
    paras.push_back(cur);

    for (auto& para : paras) {
        if (!wordWrap_) {
            lines_.push_back({para, measure(f, para)});
            continue;
        }
        std::string line;
        auto flush = [&] {
            std::string t = trimRight(line);
            lines_.push_back({t, measure(f, t)});
            line.clear();
        };
        // Stays false until the paragraph's first token is placed, which keeps its indentation
        // while spaces after a wrap are dropped.
        bool any = false;
        for (auto& tok : tokenize(para)) {
            if (line.empty() && tok.space && any) continue;  // no leading space on a wrapped line
            std::string candidate = line + tok.text;
            // An empty line takes any token, however wide, and leaves the cutting to the loop
            // below. Trailing blanks are not counted, so they alone do not force a wrap.
            if (line.empty() || measure(f, trimRight(candidate)) <= maxW) {
                line = candidate;
            } else {
                flush();
                if (tok.space) continue;
                line = tok.text;
            }
            any = true;
            // A word wider than the box is cut between characters.
            while (measure(f, line) > maxW) {
                std::size_t i = 0, fit = 0;
                while (i < line.size()) {
                    std::size_t j = i;
                    nextCodePoint(line, j);
                    // Finds the longest prefix that fits, whole code points at a time. The first
                    // one is accepted even when too wide, so each cut makes progress.
                    if (fit > 0 && measure(f, line.substr(0, j)) > maxW) break;
                    fit = i = j;
                }
                // Reached when a single character is wider than the box; it stays on its line, and
                // the loop would not end otherwise.
                if (fit >= line.size()) break;
                std::string rest = line.substr(fit);
                line = line.substr(0, fit);
                flush();
                line = rest;
            }
        }
        flush();
    }
}

double TextField::textWidth() const {
    relayout();
    double w = 0;
    for (auto& l : lines_) w = std::max(w, l.width);
    // An empty text still has one line in lines_, so textWidth() and textHeight() test the text
    // itself to report 0.
    return text_.empty() ? 0 : w;
}

double TextField::textHeight() const {
    relayout();
    return text_.empty() ? 0 : lineHeight_ * double(lines_.size());
}

int TextField::numLines() const {
    relayout();
    return int(lines_.size());
}

std::vector<std::string> TextField::lines() const {
    relayout();
    std::vector<std::string> out;
    for (auto& l : lines_) out.push_back(l.text);
    return out;
}

void TextField::describeExtra(std::string& out) const {
    out += " text=\"";
    for (char c : text_) {
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    out += '"';
}

// Renders at sx by sy pixels per unit and hands the caller a new surface to free. Returns null
// when a side rounds to 0 or exceeds 8192 pixels, and a fully transparent surface when there is no
// font.
SDL_Surface* TextField::renderSurface(double sx, double sy) const {
    relayout();
    // Glyphs are clipped at the box's sides but may hang below it (descenders of a box drawn
    // tight around its line).
    double drawnH = std::max(boxH_, text_.empty() ? 0.0 : textHeight() + 2 * kGutter);
    int pw = int(std::lround(boxW_ * sx)), ph = int(std::lround(drawnH * sy));
    if (pw <= 0 || ph <= 0 || pw > 8192 || ph > 8192) return nullptr;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, pw, ph, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!out) return nullptr;
    SDL_FillRect(out, nullptr, 0);
    TTF_Font* f = font::get(font::faceFor(layoutLanguage_), bold_, int(std::lround(size_ * sy)));
    if (!f) return out;
    SDL_Color col{Uint8((color_ >> 16) & 255), Uint8((color_ >> 8) & 255), Uint8(color_ & 255), 255};
    double stretch = sx / sy;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string& text = lines_[i].text;
        if (text.empty()) continue;
        SDL_Surface* ls = TTF_RenderUTF8_Blended(f, text.c_str(), col);
        if (!ls) continue;
        if (ls->format->format != SDL_PIXELFORMAT_ARGB8888) {
            SDL_Surface* c = SDL_ConvertSurfaceFormat(ls, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(ls);
            ls = c;
            if (!ls) continue;
        }
        if (std::fabs(stretch - 1) > 0.01) {
            int w = std::max(1, int(std::lround(ls->w * stretch)));
            SDL_Surface* st = SDL_CreateRGBSurfaceWithFormat(0, w, ls->h, 32, SDL_PIXELFORMAT_ARGB8888);
            if (st && SDL_SoftStretchLinear(ls, nullptr, st, nullptr) == 0) {
                SDL_FreeSurface(ls);
                ls = st;
            } else if (st) {
                SDL_FreeSurface(st);
            }
        }
        int lw = ls->w;
        int x = int(std::lround(kGutter * sx));
        if (align_ == Align::Center) x = (pw - lw) / 2;
        if (align_ == Align::Right) x = pw - int(std::lround(kGutter * sx)) - lw;
        // Computed from the top for each line, so rounding errors do not add up: with line height
        // 14.25 and sy 2, line index 2 lies 57 pixels below the first.
        int y = int(std::lround((kGutter + lineHeight_ * double(i)) * sy));
        compose(out, ls, x, y);
        SDL_FreeSurface(ls);
    }
    return out;
}

}  // namespace rt
