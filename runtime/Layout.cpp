/*
 * Builds a tree of display objects from layout XML and refuses what it does not know instead of
 * skipping it. pugixml parses the text, then a recursive walk creates an object per element, sets
 * it from checked attributes and adds it to its parent in document order. Problems are thrown as
 * LayoutError, with the line worked out from pugixml's byte offset into the original text. The
 * walk stops at the first one, so callers get a whole tree or none.
 */
#include "runtime/Layout.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "runtime/DisplayText.h"
#include "runtime/Files.h"

namespace rt {

namespace {

// Keeps a reference to the XML text, not a copy, so the text must outlive the builder.
class Builder {
public:
    Builder(const std::string& xml, const std::string& file) : xml_(xml), file_(file) {}

    std::unique_ptr<Sprite> build() {
        pugi::xml_document doc;
        // load_buffer parses its own copy, so xml_ stays unchanged for lineAt() to count in. The
        // encoding is fixed to UTF-8 rather than detected.
        pugi::xml_parse_result r = doc.load_buffer(xml_.data(), xml_.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!r) throw LayoutError(file_, lineAt(std::size_t(std::max<std::ptrdiff_t>(0, r.offset))), r.description());
        pugi::xml_node root = doc.document_element();
        if (std::strcmp(root.name(), "layout") != 0)
            fail(root, "the root element is <" + std::string(root.name()) + ">, not <layout>");
        checkAttributes(root, {"width", "height"});
        // The root's size is checked to be numeric but is not applied to the returned sprite.
        for (auto* a : {"width", "height"})
            if (root.attribute(a)) number(root, a);
        auto top = std::make_unique<Sprite>();
        addChildren(*top, root);
        return top;
    }

private:
    [[noreturn]] void fail(const pugi::xml_node& n, const std::string& what) const {
        throw LayoutError(file_, lineAt(std::size_t(std::max<std::ptrdiff_t>(0, n.offset_debug()))), what);
    }

    int lineAt(std::size_t offset) const {
        offset = std::min(offset, xml_.size());
        return 1 + int(std::count(xml_.begin(), xml_.begin() + std::ptrdiff_t(offset), '\n'));
    }

    void checkAttributes(const pugi::xml_node& n, std::initializer_list<const char*> allowed) const {
        for (auto a : n.attributes()) {
            bool ok = false;
            for (const char* name : allowed) ok = ok || std::strcmp(a.name(), name) == 0;
            if (!ok) fail(n, "unknown attribute \"" + std::string(a.name()) + "\" of <" + n.name() + ">");
        }
    }

    // The fallback stands in for an absent attribute only. strtod must use up the whole value:
    // "12" and "1e3" pass, while "", "12px" and "inf" are errors.
    double number(const pugi::xml_node& n, const char* name, double fallback = 0) const {
        pugi::xml_attribute a = n.attribute(name);
        if (!a) return fallback;
        const char* s = a.value();
        char* end = nullptr;
        double v = std::strtod(s, &end);
        if (*s == '\0' || *end != '\0' || !std::isfinite(v))
            fail(n, "attribute " + std::string(name) + "=\"" + s + "\" is not a number");
        return v;
    }

    // Just these two spellings count; "1" or "TRUE" is an error. No return is needed at the end
    // because fail() does not come back.
    bool flag(const pugi::xml_node& n, const char* name, bool fallback) const {
        pugi::xml_attribute a = n.attribute(name);
        if (!a) return fallback;
        std::string v = a.value();
        if (v == "true") return true;
        if (v == "false") return false;
        fail(n, "attribute " + std::string(name) + "=\"" + v + "\" is not true or false");
    }

    // Takes six hex digits after # or 0x, so "#24324A" and "0x24324A" both give 0x24324A. A value
    // without a prefix leaves hex empty and fails the length test, as does the short form "#FFF".
    std::uint32_t color(const pugi::xml_node& n, const char* name, std::uint32_t fallback) const {
        pugi::xml_attribute a = n.attribute(name);
        if (!a) return fallback;
        std::string v = a.value();
        std::string hex = v.rfind("#", 0) == 0 ? v.substr(1) : v.rfind("0x", 0) == 0 ? v.substr(2) : "";
        bool ok = hex.size() == 6 && std::all_of(hex.begin(), hex.end(),
                                                 [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
        if (!ok) fail(n, "attribute " + std::string(name) + "=\"" + v + "\" is not a colour like #24324A");
        return std::uint32_t(std::strtoul(hex.c_str(), nullptr, 16));
    }

    // An absent attribute reads as an empty string, so a missing and an empty src end in the same
    // error.
    std::string source(const pugi::xml_node& n) const {
        std::string src = n.attribute("src").value();
        if (src.empty()) fail(n, "<" + std::string(n.name()) + "> needs a src");
        return src;
    }

    // Sets what the element kinds share. It can only switch mouse handling on for a button, never
    // off, so a kind that wants another default must set it before this call, as text does.
    void common(DisplayObject& o, const pugi::xml_node& n) const {
        o.setName(n.attribute("name").value());
        o.setPosition(number(n, "x"), number(n, "y"));
        o.setAlpha(number(n, "alpha", 1));
        o.setVisible(flag(n, "visible", true));
        if (flag(n, "button", false)) {
            o.setButtonMode(true);
            o.setMouseEnabled(true);
            if (auto* c = dynamic_cast<DisplayObjectContainer*>(&o)) c->setMouseChildren(false);
        }
    }

    // Recurses for sprite and clip, the two kinds that hold other elements. An object joins its
    // parent after it is fully set up, and later siblings are added after earlier ones.
    void addChildren(DisplayObjectContainer& parent, const pugi::xml_node& node) {
        for (pugi::xml_node n : node.children()) {
            // Stray text between elements is passed over without an error.
            if (n.type() != pugi::node_element) continue;
            std::string kind = n.name();
            if (kind == "sprite") {
                checkAttributes(n, {"name", "x", "y", "alpha", "visible", "button"});
                auto s = std::make_shared<Sprite>();
                common(*s, n);
                addChildren(*s, n);
                parent.addChild(s);
            } else if (kind == "clip") {
                checkAttributes(n, {"name", "x", "y", "w", "h", "alpha", "visible", "button"});
                auto c = std::make_shared<Clip>();
                double w = number(n, "w"), h = number(n, "h");
                // Frames are collected first, wherever they stand among the clip's children, and
                // share the clip's w and h. The addChildren() call below meets them again and
                // skips them.
                for (pugi::xml_node f : n.children("frame")) {
                    checkAttributes(f, {"src"});
                    c->addFrame(source(f), w, h);
                }
                if (c->totalFrames() == 0) fail(n, "<clip> needs at least one <frame>");
                common(*c, n);
                addChildren(*c, n);
                parent.addChild(c);
            } else if (kind == "frame") {
                // Here node is the parent element. Inside a clip the frame was already taken by
                // the clip branch, so there is nothing left to do.
                if (std::strcmp(node.name(), "clip") != 0) fail(n, "<frame> outside a <clip>");
            } else if (kind == "image") {
                checkAttributes(n, {"name", "x", "y", "w", "h", "alpha", "visible", "button", "src"});
                auto p = std::make_shared<Picture>(source(n), number(n, "w"), number(n, "h"));
                common(*p, n);
                leaf(n);
                parent.addChild(p);
            } else if (kind == "text") {
                checkAttributes(n, {"name", "x", "y", "w", "h", "alpha", "visible", "button", "size", "bold", "color",
                                    "align", "multiline"});
                auto t = std::make_shared<TextField>();
                t->setBox(number(n, "w", 100), number(n, "h", 20));
                t->setSize(number(n, "size", 12));
                t->setBold(flag(n, "bold", false));
                t->setColor(color(n, "color", 0x24324A));
                // setAlign() does the checking: its false result means the word is not a known
                // alignment.
                if (n.attribute("align") && !t->setAlign(std::string(n.attribute("align").value())))
                    fail(n, "attribute align=\"" + std::string(n.attribute("align").value()) +
                                "\" is not left, center or right");
                bool multi = flag(n, "multiline", false);
                t->setMultiline(multi);
                t->setWordWrap(multi);
                // Must come before common(), which turns the mouse back on for button="true".
                t->setMouseEnabled(false);
                common(*t, n);
                std::string text = n.text().get();
                // Trims the indentation around the content but keeps inner spaces: "\n  Two
                // words\n" becomes "Two words". Content of blanks alone finds no first character
                // and gives an empty text.
                auto b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
                t->setText(b == std::string::npos ? "" : text.substr(b, e - b + 1));
                for (pugi::xml_node k : n.children())
                    if (k.type() == pugi::node_element) fail(k, "<text> holds text only");
                parent.addChild(t);
            } else if (kind == "rect") {
                checkAttributes(n, {"name", "x", "y", "w", "h", "alpha", "visible", "button", "color", "radius"});
                auto s = std::make_shared<Shape>();
                double w = number(n, "w"), h = number(n, "h"), r = number(n, "radius");
                // The alpha goes into the fill, limited to 0..1.
                s->graphics().beginFill(color(n, "color", 0xFFFFFF), std::clamp(number(n, "alpha", 1), 0.0, 1.0));
                // The corner size is passed as a diameter, so radius 6 becomes 12. A zero or
                // negative radius draws a plain rectangle.
                if (r > 0) s->graphics().drawRoundRect(0, 0, w, h, 2 * r);
                else s->graphics().drawRect(0, 0, w, h);
                common(*s, n);
                // common() has just applied the same alpha to the object. Without this reset an
                // alpha of 0.5 would count twice and show as 0.25.
                s->setAlpha(1);
                leaf(n);
                parent.addChild(s);
            } else {
                fail(n, "unknown kind <" + kind + ">");
            }
        }
    }

    // Rejects child elements under kinds that do not recurse, which would otherwise vanish
    // silently.
    void leaf(const pugi::xml_node& n) const {
        for (pugi::xml_node k : n.children())
            if (k.type() == pugi::node_element)
                fail(k, "<" + std::string(n.name()) + "> cannot hold <" + k.name() + ">");
    }

    const std::string& xml_;
    std::string file_;
};

}  // namespace

// The builder lives just for this expression, so its reference to xml stays valid.
std::unique_ptr<Sprite> parseLayout(const std::string& xml, const std::string& file) {
    return Builder(xml, file).build();
}

std::unique_ptr<Sprite> loadLayout(const std::string& path) { return parseLayout(files::readAppText(path), path); }

}  // namespace rt
