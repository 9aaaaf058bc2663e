// Each test gets a card root of its own with its own configuration file;
// the regions' segments go at its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/card_root.hpp"
#include "sdk/lib/operd/region.hpp"
#include "sdk/test/support.hpp"

namespace operd_test {

// Points the region library at a temporary card root for each test: SetUp creates the directories
// and sets the environment, then configure writes the regions file, which must be there before a
// test opens a region. TearDown removes the segments keyed to that root while the root still
// exists. Counts and severities stay strings, so that a test can also write values that are no
// numbers.
struct region_conf_s {
    std::string name;
    std::string chunk_count;
    std::string severity;
};

class RegionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root_.path() + sdk::operd::OPERD_RUN_DIR);
        std::filesystem::create_directories(root_.path() + "/nic/conf");
        setenv(sdk::CARD_ROOT_ENV, root_.path().c_str(), 1);
        unsetenv(sdk::operd::OPERD_REGIONS_ENV);
        unsetenv(sdk::operd::OPERD_SUFFIX_ENV);
    }
    void TearDown() override
    {
        sdk::test::remove_keyed_segments(root_.path());
        unsetenv(sdk::CARD_ROOT_ENV);
        unsetenv(sdk::operd::OPERD_SUFFIX_ENV);
    }

    // Opening the file truncates it, so a second call replaces the earlier regions.
    void configure(const std::vector<region_conf_s> &regions)
    {
        std::ofstream out(root_.path() + sdk::operd::OPERD_REGIONS_FILE);
        out << "{";
        for (size_t i = 0; i < regions.size(); i++) {
            out << (i ? ", " : "") << '"' << regions[i].name << R"(": {"chunk-count": ")"
                << regions[i].chunk_count << R"(", "severity": ")" << regions[i].severity
                << R"("})";
        }
        out << "}";
    }

    sdk::test::temp_dir root_{"oplog_test"};
};

}    // namespace operd_test
