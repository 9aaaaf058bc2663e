// The run environment: which firmware image runs, and whether a feature is
// possible on this card and switched on.
#pragma once

#include <cstdint>
#include <string>

namespace sdk::lib {

class catalog;

enum feature_e : uint32_t {
    FEATURE_OOB_MGMT = 0,    // out-of-band management over NC-SI
    FEATURE_UID_LED = 1,     // the second feature of the HII capabilities
};

enum feature_query_ret_e : uint32_t {
    FEATURE_CAPABLE = 0,
    FEATURE_NOT_CAPABLE = 1,
    FEATURE_DISABLED = 2,
    FEATURE_ENABLED = 3,
    FEATURE_QUERY_FAILED = 4,
    FEATURE_QUERY_UNSUPPORTED = 5,
};

class runenv {
public:
    // Removes one trailing newline.
    static void strip(char *text);
    static std::string get_running_image(void);
    static bool is_diag_image(void);
    static bool is_gold_image(void);
    static const char *err_str(feature_query_ret_e ret);
    // FEATURE_CAPABLE, FEATURE_NOT_CAPABLE, FEATURE_QUERY_FAILED (no board
    // catalog) or FEATURE_QUERY_UNSUPPORTED.
    static feature_query_ret_e is_feature_capable(feature_e feature);
    // As is_feature_capable when not capable; else FEATURE_ENABLED or
    // FEATURE_DISABLED, or FEATURE_QUERY_UNSUPPORTED for a feature that has
    // no switch.
    static feature_query_ret_e is_feature_enabled(feature_e feature);

    static std::string running_image;
    // The board catalog, made by the first feature query and kept.
    static catalog *catalog_db;
    // Holds the HII attributes, among them "hii.oob_en";
    // "/sysconfig/config0/system-config.json" below the card root.
    static std::string system_config_file;
};

}    // namespace sdk::lib
