// Screen layouts from XML files of the app: <layout width height> holding sprite, clip (with
// <frame src> pictures, frame 1 shown first), image, text and rect elements, each placed and
// named, so that code finds its controls with getChildByName / findByName.
//
// Attributes: name, x, y, w, h, alpha, visible, button on every kind; src (image, frame);
// size, bold, color, align (left|center|right), multiline (text); color, radius (rect, whose
// alpha is that of its fill). button="true" gives the hand cursor and makes the object take
// presses itself (a sprite's children then do not). Texts let presses through unless they
// are buttons. A text element's content is its initial text.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/Display.h"

namespace rt {

// A malformed layout: names the file and line.
class LayoutError : public std::runtime_error {
public:
    LayoutError(const std::string& file, int line, const std::string& what)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + what), file_(file), line_(line) {}
    const std::string& file() const { return file_; }
    int line() const { return line_; }

private:
    std::string file_;
    int line_;
};

// Throws rt::FileError when the file cannot be read, LayoutError when it is malformed.
std::unique_ptr<Sprite> loadLayout(const std::string& appRelPath);
// The same from text (file is used in messages).
std::unique_ptr<Sprite> parseLayout(const std::string& xml, const std::string& file);

}  // namespace rt
