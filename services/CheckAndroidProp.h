// The Android system build properties, read once: the device's maker and model for the
// usage-event report, and whether the file exists at all (how the start-up tells Android).
#pragma once

#include <string>
#include <vector>

class CheckAndroidProp {
public:
    static constexpr const char* PROP_FILE = "/system/build.prop";

    // Reads the properties file; never throws. A missing, unreadable or empty file leaves
    // isSuccess false and every property "".
    CheckAndroidProp();

    // "\r\n", then a lone "\r", become "\n"; the text is split at every "\n".
    static std::vector<std::string> convertStringToArray(const std::string& text);

    bool isSuccess() const { return isSuccess_; }

    const std::string& build_id() const { return build_id_; }
    const std::string& build_display_id() const { return build_display_id_; }
    const std::string& build_version_incremental() const { return build_version_incremental_; }
    const std::string& build_version_sdk() const { return build_version_sdk_; }
    const std::string& build_version_codename() const { return build_version_codename_; }
    const std::string& build_version_release() const { return build_version_release_; }
    const std::string& build_date() const { return build_date_; }
    const std::string& build_date_utc() const { return build_date_utc_; }
    const std::string& build_type() const { return build_type_; }
    const std::string& build_user() const { return build_user_; }
    const std::string& build_host() const { return build_host_; }
    const std::string& build_tags() const { return build_tags_; }
    const std::string& build_description() const { return build_description_; }
    const std::string& build_fingerprint() const { return build_fingerprint_; }
    const std::string& product_model() const { return product_model_; }
    const std::string& product_brand() const { return product_brand_; }
    const std::string& product_name() const { return product_name_; }
    const std::string& product_device() const { return product_device_; }
    const std::string& product_board() const { return product_board_; }
    const std::string& product_cpu_abi() const { return product_cpu_abi_; }
    const std::string& product_cpu_abi2() const { return product_cpu_abi2_; }
    const std::string& product_manufacturer() const { return product_manufacturer_; }
    const std::string& product_locale_language() const { return product_locale_language_; }
    const std::string& product_locale_region() const { return product_locale_region_; }

private:
    void parse(const std::string& text);

    bool isSuccess_ = false;
    std::string build_id_, build_display_id_, build_version_incremental_, build_version_sdk_, build_version_codename_,
        build_version_release_, build_date_, build_date_utc_, build_type_, build_user_, build_host_, build_tags_,
        build_description_, build_fingerprint_, product_model_, product_brand_, product_name_, product_device_,
        product_board_, product_cpu_abi_, product_cpu_abi2_, product_manufacturer_, product_locale_language_,
        product_locale_region_;
};
