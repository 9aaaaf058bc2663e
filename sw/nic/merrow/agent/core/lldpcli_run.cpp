/*
 * Binds the SDK's client runner to the path in g_lldpcli_path, so that the run and its log text
 * name the same program.
 */
#include "lldpcli_run.hpp"

#include "agent/core/lldp.hpp"

namespace core {

std::string g_lldpcli_path = LLDPCLI_DEFAULT_PATH;

lldpcli_run_s
lldpcli_run (const std::vector<std::string> &args)
{
    return sdk::lldp::lldpcli_run(g_lldpcli_path, args);
}

std::string
lldpcli_cmd_text (const std::vector<std::string> &args)
{
    std::string text = g_lldpcli_path;
    for (const auto &a : args) {
        text += " " + a;
    }
    return text;
}

}    // namespace core
