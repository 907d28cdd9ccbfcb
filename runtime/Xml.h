// Parsed XML documents read by element path ("frame3/game/level": element names below the root,
// the first match at each step). Texts are trimmed of leading and trailing white space; a path
// that names no element reads as "". Comments are ignored.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace rt {

class XmlError : public std::runtime_error {
public:
    XmlError(const std::string& what, int line) : std::runtime_error(what), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

struct XmlDocData;

// One element of a document; stays valid as long as any copy of its document or node lives.
// A default or missing node is empty: every read gives "", false or nothing.
class XmlNode {
public:
    XmlNode() = default;

    explicit operator bool() const { return node_ != nullptr; }
    std::string name() const;
    // The element's own text (its direct text and CDATA children), trimmed.
    std::string text() const;
    int line() const;  // 1-based line of the element's start tag, 0 when empty

    bool hasAttr(const std::string& name) const;
    std::string attr(const std::string& name, const std::string& fallback = "") const;
    std::vector<std::pair<std::string, std::string>> attributes() const;

    std::vector<XmlNode> children() const;  // child elements in document order
    XmlNode child(const std::string& name) const;
    XmlNode find(const std::string& path) const;  // "" is the node itself

private:
    friend class XmlDoc;
    XmlNode(std::shared_ptr<const XmlDocData> doc, const void* node) : doc_(std::move(doc)), node_(node) {}
    std::shared_ptr<const XmlDocData> doc_;
    const void* node_ = nullptr;
};

class XmlDoc {
public:
    XmlDoc() = default;  // empty: every path reads ""

    // Throws XmlError naming the line for text that is not well-formed or has no root element.
    static XmlDoc parse(const std::string& text);

    bool empty() const { return !data_; }
    XmlNode root() const;
    std::string rootName() const { return root().name(); }

    std::string text(const std::string& path) const { return root().find(path).text(); }
    bool has(const std::string& path) const { return static_cast<bool>(root().find(path)); }
    std::vector<std::string> childNames(const std::string& path) const;
    std::string attr(const std::string& path, const std::string& name) const { return root().find(path).attr(name); }

private:
    std::shared_ptr<const XmlDocData> data_;
};

}  // namespace rt
