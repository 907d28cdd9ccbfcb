// Text fields: UTF-8 text in one size, weight, colour and alignment, on one line or wrapped
// at word (or, for Chinese, Japanese and Korean, character) boundaries within the field's box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Display.h"

struct SDL_Surface;

namespace rt {

class TextField : public DisplayObject {
public:
    enum class Align { Left, Center, Right };
    enum class AutoSize { None, Left, Center, Right };
    // Space between the box and the text on every side, as the platform's fields have.
    static constexpr double kGutter = 2;

    TextField();
    const char* kind() const override { return "text"; }

    const std::string& text() const { return text_; }
    void setText(std::string t);
    void appendText(const std::string& t) { setText(text_ + t); }

    double size() const { return size_; }
    void setSize(double s);
    bool bold() const { return bold_; }
    void setBold(bool b);
    std::uint32_t color() const { return color_; }
    void setColor(std::uint32_t rgb);
    Align align() const { return align_; }
    void setAlign(Align a);
    // "left", "center" or "right"; false for anything else.
    bool setAlign(const std::string& a);
    bool multiline() const { return multiline_; }
    void setMultiline(bool on);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool on);
    AutoSize autoSize() const { return autoSize_; }
    void setAutoSize(AutoSize a);
    // Empty: the global language (rt::font::language()).
    const std::string& language() const { return language_; }
    void setLanguage(std::string code);
    bool selectable() const { return selectable_; }
    void setSelectable(bool on) { selectable_ = on; }

    // The box: width and height set it (not the scale).
    double width() const override;
    double height() const override;
    void setWidth(double w) override;
    void setHeight(double h) override;
    void setBox(double w, double h);

    // The laid-out text in units, gutters excluded.
    double textWidth() const;
    double textHeight() const;
    int numLines() const;
    std::vector<std::string> lines() const;

    std::optional<Rect> contentBounds() const override { return Rect{0, 0, boxW_, boxH_}; }
    bool hitContent(Point local, bool) const override { return Rect{0, 0, boxW_, boxH_}.contains(local.x, local.y); }
    bool isInteractive() const override { return true; }
    void describeExtra(std::string& out) const override;

    // The box rendered at sx x sy device pixels per unit (ARGB8888), taller than the box when
    // the text runs below it; the caller owns it.
    SDL_Surface* renderSurface(double sx, double sy) const;

private:
    struct Line {
        std::string text;
        double width;
    };
    void relayout() const;
    void touch();

    std::string text_;
    double size_ = 12;
    bool bold_ = false;
    std::uint32_t color_ = 0x000000;
    Align align_ = Align::Left;
    bool multiline_ = false, wordWrap_ = false, selectable_ = true;
    AutoSize autoSize_ = AutoSize::None;
    std::string language_;
    double boxW_ = 100, boxH_ = 100;
    mutable bool laidOut_ = false;
    mutable std::string layoutLanguage_;
    mutable std::vector<Line> lines_;
    mutable double lineHeight_ = 0, ascent_ = 0;
};

}  // namespace rt
