// Running the LLDP client and the shell.
#pragma once

#include <string>

namespace sdk::lib {

// "show <object> ports <ifname> -f json0" of lldpcli_path. False, after a
// trace, when the client could not be started, failed or its answer could
// not be read; out then holds what it wrote.
bool lldpcli_show(const char *object, const std::string &ifname, std::string *out);

}    // namespace sdk::lib
