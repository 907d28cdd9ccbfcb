/*
 * Parses the descriptor file, checks it and caches the result under the install folder it came
 * from. The cache is written only after every check has passed, so a failed read is tried again on
 * the next call.
 */
#include "runtime/AppDescriptor.h"

#include <optional>

#include "runtime/Files.h"
#include "runtime/Xml.h"

namespace rt::app {
namespace {

const char* kFile = "application.xml";

struct Cache {
    std::string appDir;
    std::optional<AppDescriptor> value;
};

Cache& cache() {
    static Cache c;
    return c;
}

}  // namespace

const AppDescriptor& descriptor() {
    Cache& c = cache();
    if (c.value && c.appDir == files::appDir()) return *c.value;
    XmlDoc doc;
    try {
        doc = XmlDoc::parse(files::readAppText(kFile));
    } catch (const XmlError& e) {
        throw FileError(kFile, e.what());
    }
    AppDescriptor d{doc.text("id"), doc.text("versionNumber"), doc.text("name")};
    if (doc.rootName() != "application") throw FileError(kFile, "root element is not <application>");
    if (d.id.empty()) throw FileError(kFile, "no <id>");
    if (d.version.empty()) throw FileError(kFile, "no <versionNumber>");
    c.appDir = files::appDir();
    // Replaces the value in place, so references handed out earlier then show the new descriptor.
    c.value = d;
    return *c.value;
}

}  // namespace rt::app
