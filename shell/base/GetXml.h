// Loader of one XML file of the app's "xml" folder, with one fallback file. The read is
// delivered on the loop's next step: complete with the parsed document, or close.
#pragma once

#include <optional>
#include <string>

#include "runtime/Events.h"
#include "runtime/Loop.h"
#include "runtime/Xml.h"

class GetXml : public rt::EventDispatcher {
public:
    // Chooses the language and the file "xml//and-<name>-<lang>.xml"; reads nothing yet.
    explicit GetXml(std::string name = "demo");
    ~GetXml() override;

    void startLoadXml();
    // The parsed document, or null before completion.
    const rt::XmlDoc* getXmlData() const { return doc_ ? &*doc_ : nullptr; }

    const std::string& url() const { return url_; }
    const std::string& lang() const { return lang_; }
    const std::string& name() const { return name_; }
    bool fallbackTried() const { return fallbackTried_; }
    // Why the last read failed, naming the file; empty while nothing failed.
    const std::string& errorText() const { return errorText_; }

    // "ja" when the device language, lower-cased, is "ja"; otherwise "en".
    static std::string tableLanguage();
    static std::string tableLanguage(const std::string& deviceCode);

protected:
    // The file's address; loaders of particular tables replace it after creation.
    std::string url_;

    // A file that cannot be read: once more under "xml//<name>.xml", then close.
    virtual void onFileError();
    // Text that is not XML, or a path outside the app folder: close.
    virtual void onBadFile();
    virtual void onSecurityError();
    // Emits close and listens to nothing more.
    void fail();
    // Tells the start-up which shipped table could not be used: an ioError event
    // (rt::ErrorEvent) whose text is errorText(). The loaders' own events stay as they are.
    void reportUnreadable();
    bool listening() const { return listening_; }
    void stopListening() { listening_ = false; }

private:
    void read();

    std::string lang_;
    std::string os_ = "and";
    std::string name_;
    bool fallbackTried_ = false;
    bool listening_ = true;
    std::optional<rt::XmlDoc> doc_;
    std::string errorText_;
    rt::TimerId pending_ = 0;
};
