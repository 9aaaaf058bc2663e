// A configuration directory of its own for each test, seeded with the
// bundled hardware catalog and SerDes file, and a board to run on.
#pragma once

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/test/support.hpp"

// SetUp points the environment at the test's own directory and puts the board into simulation,
// with CPLD id 0 and no slot. A test then alters a copy of the bundled tree, and load() writes it
// as test.json for the factory to read back.
class CatalogTest : public ::testing::Test {
protected:
    using ptree = boost::property_tree::ptree;
    static constexpr const char *HW_CATALOG = "catalog_hw_68-0015.json";

    void SetUp() override
    {
        std::filesystem::create_directory(conf());
        std::filesystem::create_directory(dir() + "/tmp");
        // The copies need conf() to exist already, and copy_file throws when the target does.
        for (const char *f : {HW_CATALOG, "serdes.json"}) {
            std::filesystem::copy_file(std::string(CONF_DIR) + "/" + f, conf() + "/" + f);
        }
        // setenv copies its arguments, so the temporary strings may go; the 1 replaces an
        // inherited value.
        setenv("CONFIG_PATH", conf().c_str(), 1);
        setenv("TMP_DIR", (dir() + "/tmp").c_str(), 1);
        board_ = sdk::lib::pal_board_state();
        // A fatal failure here keeps the test body from running with a null board_.
        ASSERT_NE(board_, nullptr);
        board_->env = sdk::lib::PAL_ENV_SIM;
        board_->cpld_id = 0;
        board_->slot_id = sdk::lib::CPLD_NO_SLOT;
    }
    std::string conf(void) const { return dir() + "/conf"; }
    const std::string &dir(void) const { return dir_.path(); }

    // Parsed anew at each call, so a test can alter its tree without touching another's.
    static ptree hw_catalog(void)
    {
        ptree t;
        boost::property_tree::read_json(std::string(CONF_DIR) + "/" + HW_CATALOG, t);
        return t;
    }

    void write(const std::string &name, const ptree &t) const
    {
        boost::property_tree::write_json(conf() + "/" + name, t);
    }

    // Loads the catalog t from the configuration directory by name.
    sdk::lib::catalog *load(const ptree &t, const std::string &port_file = "") const
    {
        // A second load in the same test overwrites the first one's file.
        write("test.json", t);
        return sdk::lib::catalog::factory("test.json", port_file);
    }

    sdk::test::temp_dir dir_{"boardcat_test"};
    sdk::lib::board_state_s *board_ = nullptr;
};
