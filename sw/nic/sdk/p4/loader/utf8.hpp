// Whether a name can stand in the program information file, which is JSON
// and read back by other processes.
#pragma once

#include <string_view>

namespace sdk::p4 {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view text);

}    // namespace sdk::p4
