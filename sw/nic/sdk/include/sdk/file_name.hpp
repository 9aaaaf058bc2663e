// Texts from outside (a profile name) that become part of a file name.
#pragma once

#include <cctype>
#include <string>

namespace sdk::lib {

// True for a non-empty text of letters, digits, '-' and '_' only: it can
// name no other directory and no hidden or special file.
inline bool
is_file_name_part (const std::string &text)
{
    if (text.empty()) {
        return false;
    }
    for (char ch : text) {
        if (!isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_') {
            return false;
        }
    }
    return true;
}

}    // namespace sdk::lib
