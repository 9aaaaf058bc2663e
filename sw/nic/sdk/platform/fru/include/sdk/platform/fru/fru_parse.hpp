// Parser of an IPMI FRU information image (common header, board area with
// the card maker's custom fields, product area) into flat key/value pairs.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>

namespace sdk::platform::fru {

// Adds the values found in the size bytes at image to tree; false, after a
// log line, when the image is not a valid FRU. cpld_id is the card's CPLD
// id, which shifts the MAC address on one card family.
bool parse(const uint8_t *image, size_t size, int cpld_id, boost::property_tree::ptree &tree);

}    // namespace sdk::platform::fru
