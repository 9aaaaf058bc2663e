// The bundled configuration is a hardware card's: its platform mode "hw"
// takes the card's MAC address from the board's FRU. Tests on a simulated
// board without one run the pipeline on a copy of it in simulation mode.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace sdk::test {

// Copies the configuration directory `from` to `to` (following its links)
// without what a run wrote into it (its "gen"), and sets the copy's
// platform mode to "sim".
inline void
copy_conf_for_simulation (const std::string &from, const std::string &to)
{
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(to + "/gen");
    const std::string mode = to + "/vamir/hal_hw.json";
    std::filesystem::remove(mode);
    std::ofstream(mode) << "{\n    \"mode\": \"sim\"\n}\n";
}

}    // namespace sdk::test
