/*
 * Quiets the traces, then exits with the command dispatcher's result.
 */
#include "hostbusctl/cmd.hpp"
#include "sdk/stderr_trace.hpp"

int
main (int argc, char *argv[])
{
    sdk::lib::logger::quiet_traces();
    return hostbusctl::cmd_dispatch(argc, argv);
}
