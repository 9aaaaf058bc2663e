// The engine's counters and the command line's commands.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "callrecord/callrecord.hpp"
#include "engine.hpp"

namespace sdk::platform::ncsi {

stats_s &
stats (void)
{
    // Static storage starts the counters at 0, and one set serves all handlers of the process.
    static stats_s s;
    return s;
}

int
CmdHndler::HandleCliCmd (cli_cmd_ctxt_s *ctxt)
{
    std::string args = ctxt ? "fd " + std::to_string(ctxt->fd) + " cmd " +
                                  std::to_string(ctxt->cmd)
                            : "null";
    return callrecord::serve("CmdHndler::HandleCliCmd", args, [&] {
        if (ctxt == nullptr || ctxt->fd < 0 || ctxt->cmd != CLI_CMD_DUMP_STATS) {
            return -1;
        }
        std::string text;
        char line[96];
        // The counter is wider than the type it stands for, since a uint8_t would wrap from 255 to
        // 0 and never end the loop.
        for (unsigned type = 0; type < 256; type++) {
            const char *name = command_name(static_cast<uint8_t>(type));
            // Types without a name are skipped, but a named one is printed even when its count is
            // 0. Each counter is loaded on its own, so the dump is not a snapshot of one instant.
            if (name != nullptr) {
                snprintf(line, sizeof(line), "%s %" PRIu64 "\n", name,
                         stats().served[type].load());
                text += line;
            }
        }
        snprintf(line, sizeof(line), "unsupported %" PRIu64 "\nbad_packets %" PRIu64 "\n",
                 stats().unsupported.load(), stats().bad_packets.load());
        text += line;
        // A partial write counts as a failure too.
        return write(ctxt->fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
                   ? 0 : -1;
    });
}

}    // namespace sdk::platform::ncsi

// The default for a host that does not override it: it refuses and leaves the references
// untouched.
int
IpcService::GetLinkStatus (uint32_t, bool &, uint8_t &, bool &, bool &, bool &)
{
    return -1;
}
