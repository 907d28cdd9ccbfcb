/*
 * Reads the build properties once, in the constructor, and copies the known ones into string
 * members that no method changes later. The constructor fetches the whole text,
 * convertStringToArray() cuts it into lines, and parse() compares the start of each line with a
 * table that pairs a prefix with a member pointer.
 */
#include "services/CheckAndroidProp.h"

#include <exception>

#include "runtime/Files.h"

CheckAndroidProp::CheckAndroidProp() {
    std::string text;
    try {
        text = rt::files::readSystemText(PROP_FILE);
    } catch (const std::exception&) {
        return;
    }
    if (text.empty()) return;
    // Set before parsing, so success means that the file had text, not that a known key was found
    // in it.
    isSuccess_ = true;
    parse(text);
}

// The list starts with one empty line, so an empty text still gives one element. A break at the
// very end opens one more line: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> CheckAndroidProp::convertStringToArray(const std::string& text) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // Steps over the "\n" of a pair, which would otherwise count as a second break and add
            // an empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

void CheckAndroidProp::parse(const std::string& text) {
    // Tried in this order; the first prefix a line begins with decides. The two ending in
    // "=" keep the shorter keys from catching their longer neighbours.
    const std::pair<const char*, std::string CheckAndroidProp::*> table[] = {
        {"ro.build.id", &CheckAndroidProp::build_id_},
        {"ro.build.display.id", &CheckAndroidProp::build_display_id_},
        {"ro.build.version.incremental", &CheckAndroidProp::build_version_incremental_},
        {"ro.build.version.sdk", &CheckAndroidProp::build_version_sdk_},
        {"ro.build.version.codename", &CheckAndroidProp::build_version_codename_},
        {"ro.build.version.release", &CheckAndroidProp::build_version_release_},
        {"ro.build.date=", &CheckAndroidProp::build_date_},
        {"ro.build.date.utc", &CheckAndroidProp::build_date_utc_},
        {"ro.build.type", &CheckAndroidProp::build_type_},
        {"ro.build.user", &CheckAndroidProp::build_user_},
        {"ro.build.host", &CheckAndroidProp::build_host_},
        {"ro.build.tags", &CheckAndroidProp::build_tags_},
        {"ro.build.description", &CheckAndroidProp::build_description_},
        {"ro.build.fingerprint", &CheckAndroidProp::build_fingerprint_},
        {"ro.product.model", &CheckAndroidProp::product_model_},
        {"ro.product.brand", &CheckAndroidProp::product_brand_},
        {"ro.product.name", &CheckAndroidProp::product_name_},
        {"ro.product.device", &CheckAndroidProp::product_device_},
        {"ro.product.board", &CheckAndroidProp::product_board_},
        {"ro.product.cpu.abi=", &CheckAndroidProp::product_cpu_abi_},
        {"ro.product.cpu.abi2", &CheckAndroidProp::product_cpu_abi2_},
        {"ro.product.manufacturer", &CheckAndroidProp::product_manufacturer_},
        {"ro.product.locale.language", &CheckAndroidProp::product_locale_language_},
        {"ro.product.locale.region", &CheckAndroidProp::product_locale_region_},
    };
    for (const std::string& line : convertStringToArray(text)) {
        for (const auto& [prefix, member] : table) {
            // With position 0, rfind() can match at the start of the line alone, so a
            // commented-out or indented key does not count.
            if (line.rfind(prefix, 0) != 0) continue;
            // The second "="-separated field; a line without "=" gives "".
            std::string value;
            std::size_t eq = line.find('=');
            if (eq != std::string::npos) {
                // In "ro.build.id=X=Y" eq is 11 and end is 13, so the one character "X" is taken
                // and the rest is left out.
                std::size_t end = line.find('=', eq + 1);
                value = line.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
            }
            // A later line with the same prefix replaces the earlier value, even with "".
            this->*member = value;
            break;
        }
    }
}
