/*
 * Passes the arguments to hostbusd_main and returns its status to the system.
 */
#include "hostbusdcli/hostbusd_main.hpp"

int
main (int argc, char *argv[])
{
    return hostbusd_main(argc, argv);
}
