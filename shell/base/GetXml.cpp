/*
 * Reads and parses one XML file in a deferred step, so that a caller can add its listeners after
 * startLoadXml(). The timer runs read(), which checks the path, reads the text and parses it, and
 * each kind of failure goes to its own virtual hook. The file hook may change url_ and schedule a
 * second read. Once listening_ is false, a further read does nothing.
 */
#include "shell/base/GetXml.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "runtime/Device.h"
#include "runtime/Files.h"

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The app's files may be read only by relative paths that stay inside its folder.
bool insideAppFolder(const std::string& path) {
    if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Empty segments pass, which the double slash needs: "xml//demo.xml" splits into "xml", ""
        // and "demo.xml".
        if (seg == "." || seg == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

}  // namespace

std::string GetXml::tableLanguage(const std::string& deviceCode) { return lower(deviceCode) == "ja" ? "ja" : "en"; }
std::string GetXml::tableLanguage() { return tableLanguage(rt::device::profile().language); }

GetXml::GetXml(std::string name) : lang_(tableLanguage()), name_(std::move(name)) {
    url_ = "xml//" + os_ + "-" + name_ + "-" + lang_ + ".xml";
}

GetXml::~GetXml() {
    // The timer's callback holds a bare this, so it must not outlive the object.
    if (pending_) rt::Loop::instance().clearTimeout(pending_);
}

void GetXml::startLoadXml() {
    // A repeated call replaces the waiting read, so one timer at most is pending.
    if (pending_) rt::Loop::instance().clearTimeout(pending_);
    pending_ = rt::Loop::instance().setTimeout(
        [this] {
            // Zeroed before read(), because a failed read may schedule the fallback and store a
            // new id here. Zeroing afterwards would lose that id, and the destructor could not
            // cancel the timer.
            pending_ = 0;
            read();
        },
        0);
}

void GetXml::read() {
    if (!listening_) return;
    if (!insideAppFolder(url_)) {
        errorText_ = url_ + ": not a file of the app";
        onSecurityError();
        return;
    }
    std::string text;
    try {
        text = rt::files::readAppText(url_);
    } catch (const rt::FileError& e) {
        errorText_ = e.what();
        onFileError();
        return;
    }
    try {
        doc_ = rt::XmlDoc::parse(text);
    } catch (const rt::XmlError& e) {
        errorText_ = url_ + " line " + std::to_string(e.line()) + ": " + e.what();
        onBadFile();
        return;
    }
    errorText_.clear();
    listening_ = false;
    dispatchEvent(rt::ev::COMPLETE);
}

void GetXml::onFileError() {
    if (!fallbackTried_ && !name_.empty()) {
        // Set before the retry, so a second failure reaches fail() instead of looping.
        fallbackTried_ = true;
        url_ = "xml//" + name_ + ".xml";
        startLoadXml();
        return;
    }
    fail();
}

void GetXml::onBadFile() { fail(); }
void GetXml::onSecurityError() { fail(); }

void GetXml::fail() {
    listening_ = false;
    dispatchEvent(rt::ev::CLOSE);
}

void GetXml::reportUnreadable() {
    rt::ErrorEvent e(rt::ev::IO_ERROR, errorText_);
    dispatchEvent(e);
}
