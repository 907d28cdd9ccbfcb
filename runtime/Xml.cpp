/*
 * Parses text with pugixml into one shared XmlDocData and reads it through small node handles.
 * XmlDoc::parse() notes where the lines start, loads the text and refuses a missing or second root
 * before it hands the data over as const. Each XmlNode taken from the document pairs a raw pugixml
 * pointer with a shared reference to that data, which keeps the tree alive. A failed lookup gives
 * an empty node that accepts further reads, so lookups can be chained without checks.
 */
#include "runtime/Xml.h"

#include <algorithm>

#include <pugixml.hpp>

namespace rt {

struct XmlDocData {
    pugi::xml_document doc;
    std::vector<std::size_t> lineStarts;  // byte offset where each line begins

    // Counts the line starts at or before the offset, which is the 1-based line: with starts 0, 5
    // and 9, offset 4 gives 1 and offset 5 gives 2. A negative offset, pugixml's sign for an
    // unknown position, gives 0.
    int lineOf(std::ptrdiff_t offset) const {
        if (offset < 0) return 0;
        auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), static_cast<std::size_t>(offset));
        return static_cast<int>(it - lineStarts.begin());
    }
};

namespace {

// XmlNode stores its pointer as const void* so that the header needs no pugixml. Only a pointer
// obtained from internal_object() may be passed in.
pugi::xml_node nodeOf(const void* p) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(p)));
}

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    std::size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

}  // namespace

std::string XmlNode::name() const { return node_ ? nodeOf(node_).name() : ""; }

std::string XmlNode::text() const {
    if (!node_) return "";
    // The pieces are joined before trimming, so inner spaces survive: "one <b>x</b>two" gives "one
    // two", without the text of the child element.
    std::string out;
    for (pugi::xml_node c : nodeOf(node_).children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    return trim(out);
}

int XmlNode::line() const { return node_ ? doc_->lineOf(nodeOf(node_).offset_debug()) : 0; }

bool XmlNode::hasAttr(const std::string& name) const {
    return node_ && static_cast<bool>(nodeOf(node_).attribute(name.c_str()));
}

std::string XmlNode::attr(const std::string& name, const std::string& fallback) const {
    if (!node_) return fallback;
    pugi::xml_attribute a = nodeOf(node_).attribute(name.c_str());
    // An attribute that is present but empty gives "", not the fallback.
    return a ? std::string(a.value()) : fallback;
}

std::vector<std::pair<std::string, std::string>> XmlNode::attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (node_)
        for (pugi::xml_attribute a : nodeOf(node_).attributes()) out.emplace_back(a.name(), a.value());
    return out;
}

std::vector<XmlNode> XmlNode::children() const {
    std::vector<XmlNode> out;
    if (node_)
        for (pugi::xml_node c : nodeOf(node_).children())
            if (c.type() == pugi::node_element) out.push_back(XmlNode(doc_, c.internal_object()));
    return out;
}

XmlNode XmlNode::child(const std::string& name) const {
    if (!node_) return {};
    pugi::xml_node c = nodeOf(node_).child(name.c_str());
    return c ? XmlNode(doc_, c.internal_object()) : XmlNode();
}

// Goes down one element per piece between slashes and stops at the first miss. Empty pieces are
// skipped, so "a//b/" reads like "a/b".
XmlNode XmlNode::find(const std::string& path) const {
    XmlNode cur = *this;
    std::size_t start = 0;
    while (cur && start < path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) cur = cur.child(path.substr(start, slash - start));
        start = slash + 1;
    }
    return cur;
}

XmlDoc XmlDoc::parse(const std::string& text) {
    auto data = std::make_shared<XmlDocData>();
    data->lineStarts.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') data->lineStarts.push_back(i + 1);
    // load_buffer() works on its own copy, so the caller's text need not outlive this call.
    pugi::xml_parse_result r =
        data->doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
        int line = data->lineOf(r.offset);
        throw XmlError("XML: " + std::string(r.description()) + " at line " + std::to_string(line), line);
    }
    pugi::xml_node root = data->doc.document_element();
    if (!root) throw XmlError("XML: no root element", 1);
    // pugixml itself accepts "<a/><b/>", so anything after the root is looked for here, and the
    // error names the line of the extra node rather than that of the root.
    for (pugi::xml_node n = root.next_sibling(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element || n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            int line = data->lineOf(n.offset_debug());
            throw XmlError("XML: content after the root element at line " + std::to_string(line), line);
        }
    XmlDoc d;
    d.data_ = std::move(data);
    return d;
}

XmlNode XmlDoc::root() const {
    // An XmlDoc that was never parsed gives an empty node, which find() passes on; text() and
    // has() then read "" and false.
    if (!data_) return {};
    return XmlNode(data_, data_->doc.document_element().internal_object());
}

// Repeated names are kept: two "level" children give "level" twice.
std::vector<std::string> XmlDoc::childNames(const std::string& path) const {
    std::vector<std::string> out;
    for (const XmlNode& c : root().find(path).children()) out.push_back(c.name());
    return out;
}

}  // namespace rt
