// The string tables and other XML files of the app: a text parses or fails with XmlError, and
// every lookup the tables are read with answers on whatever parsed.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "runtime/Xml.h"

namespace {

void walk(const rt::XmlNode& node, int depth) {
    (void)node.text();
    (void)node.attr("id");
    (void)node.attributes();
    if (depth > 64) return;
    for (const rt::XmlNode& child : node.children()) walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rt::XmlDoc doc;
    try {
        doc = rt::XmlDoc::parse(fuzz::text(data, size));
    } catch (const rt::XmlError&) {
        return 0;
    }
    walk(doc.root(), 0);
    // Paths of the shapes the screens read: plain, nested, doubled slashes, absent.
    for (const char* path : {"frame1/home/title", "frame3/game/level", "common/btn", "a//b", "", "/", "x/y/z/w"}) {
        (void)doc.text(path);
        (void)doc.has(path);
        (void)doc.childNames(path);
        (void)doc.attr(path, "src");
    }
    return 0;
}
