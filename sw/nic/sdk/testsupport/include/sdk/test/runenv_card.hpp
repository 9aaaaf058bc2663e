// A card model under the run environment: the bundled simulation catalog
// with another board type, for tests of what the board type decides.
#pragma once

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <string>

#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/runenv/runenv.hpp"

namespace sdk::test {

// Writes the catalog of conf_dir's "halde/catalog.json" with board_type
// into dir (the configuration directory the test set) and makes it the run
// environment's catalog, releasing the one before.
inline void
runenv_card (const std::string &conf_dir, const std::string &dir, const char *board_type)
{
    using sdk::lib::catalog;
    using sdk::lib::runenv;
    catalog::destroy(runenv::catalog_db);
    boost::property_tree::ptree t;
    boost::property_tree::read_json(conf_dir + "/halde/catalog.json", t);
    t.put("board_type", board_type);
    boost::property_tree::write_json(dir + "/card.json", t);
    runenv::catalog_db = catalog::factory("card.json", "");
    ASSERT_NE(runenv::catalog_db, nullptr);
}

}    // namespace sdk::test
