// The bundled simulation catalog with chosen PCIe host ports ({host,
// port, gen, width} each), found through CONFIG_PATH while the object lives.
#pragma once

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sdk/test/support.hpp"

namespace hostbusctl_test {

struct portspec_s {
    int host, port, gen, width;
};

class catalog_dir {
public:
    explicit catalog_dir(const std::vector<portspec_s> &specs)
    {
        using boost::property_tree::ptree;
        ptree tree;
        // Starts from the whole bundled catalog, so that everything but the port list keeps its
        // usual value.
        boost::property_tree::read_json(CONF_DIR "/halde/catalog.json", tree);
        ptree list;
        for (const portspec_s &s : specs) {
            ptree entry;
            entry.put("host", std::to_string(s.host));
            entry.put("port", std::to_string(s.port));
            entry.put("gen", std::to_string(s.gen));
            entry.put("width", std::to_string(s.width));
            // A child with an empty key is how a property tree holds an array element; write_json
            // turns such a list into a JSON array.
            list.push_back({"", entry});
        }
        // Replaces the bundled list instead of adding to it, so only the chosen ports exist.
        tree.put_child("pcie.portspecs", list);
        std::filesystem::create_directories(dir_.path() + "/halde");
        boost::property_tree::write_json(dir_.path() + "/halde/catalog.json", tree);
        setenv("CONFIG_PATH", dir_.path().c_str(), 1);
    }
    // Runs before dir_ is destroyed, so the variable never names a directory already gone. It
    // unsets the variable and does not bring back an earlier value, so objects of this class must
    // not overlap.
    ~catalog_dir() { unsetenv("CONFIG_PATH"); }
    catalog_dir(const catalog_dir &) = delete;
    catalog_dir &operator=(const catalog_dir &) = delete;

private:
    sdk::test::temp_dir dir_{"hostbusctl_catalog"};
};

}    // namespace hostbusctl_test
