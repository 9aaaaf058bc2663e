// A scratch directory for partition files and layouts, and a partition
// singleton that never outlives its test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sdk/platform/utils/mpartition.hpp"

class PartitionTest : public ::testing::Test {
protected:
    using mpartition = sdk::platform::utils::mpartition;

    void SetUp() override
    {
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/mpartition_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        mpartition::destroy(mpartition::get_instance());
        std::filesystem::remove_all(dir_);
    }

    // Writes text to a file in the scratch directory; returns its path.
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    static std::string read(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A partition file of the given regions (JSON objects, comma-separated).
    std::string partition(const std::string &regions, const char *name = "hbm_mem.json")
    {
        return write(name, "{\"regions\": [" + regions + "]}");
    }
    mpartition *build(const std::string &regions)
    {
        return mpartition::factory(partition(regions).c_str());
    }

    std::string dir_;
};
