// The card's FRU: one named value (manufacturer, product name, serial and
// part numbers, manufacturing date, MAC address and count, board id ...).
#pragma once

#include <string>

namespace sdk::platform {

// key is a '.'-separated path into the FRU values (in practice a plain key
// such as "part-number"). The first call in a process loads the cache
// "fru.json" under TMP_DIR, or, when there is none, reads and parses the
// FRU EEPROM and writes the cache. Values are UTF-8: the FRU's 8-bit text
// is Latin-1, and each byte of it is served as its code point. 0 with value
// replaced, or -1 with value unchanged.
int readfrukey(std::string key, std::string &value);

// Drops the values this process loaded, so that the next readfrukey loads
// them again: for a process that has just rewritten the FRU or its cache.
void readfrukey_reload(void);

}    // namespace sdk::platform
