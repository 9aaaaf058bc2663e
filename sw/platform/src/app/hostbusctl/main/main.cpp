#include "hostbusctl/cmd.hpp"

int
main (int argc, char *argv[])
{
    return hostbusctl::cmd_dispatch(argc, argv);
}
