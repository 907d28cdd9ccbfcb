// The services' content: menu, notice, version spec, boot answers, campaigns and page texts.
// The default file is loaded at start with <data>/content.json merged over it; the admin
// interface may merge further patches while the server runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

class ContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Content {
public:
    // Loads `defaultFile`, then `overrideFile` when it exists; throws ContentError.
    Content(const std::string& defaultFile, const std::string& overrideFile);

    std::shared_ptr<const Json> snapshot() const;

    // Merges a JSON merge patch (RFC 7386) over the content in force, or over the content
    // of the start when `fromStart`; a patch leaving the content invalid is refused (throws).
    void patch(const Json& mergePatch, bool fromStart);

private:
    std::shared_ptr<const Json> start_;
    std::shared_ptr<const Json> current_;
    mutable std::mutex mutex_;
};

// Checks the parts the services rely on; throws ContentError naming the first fault.
void validateContent(const Json& content);

// A text, or a record of texts by locale: the best text for the locale ("ja_JP", "zh-CN", "en").
// Tries the whole locale, then language and country, then the language, then "en", then any.
std::string localizedText(const Json& value, const std::string& locale);

// An address of the content: one starting with "/" is made absolute on `origin` ("http://host").
std::string absoluteAddress(const std::string& address, const std::string& origin);

// Menu item amounts by menu id.
std::map<std::string, std::int64_t> menuAmounts(const Json& content);
