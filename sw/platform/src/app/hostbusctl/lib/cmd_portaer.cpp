// portaer: the AER capability of a port's hardware bridge, bit by bit.
#include <getopt.h>

#include <cstdio>
#include <span>

#include "cmd_args.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "pcieport/portcfg.hpp"
#include "port_access.hpp"
#include "reg_bits_text.hpp"

namespace hostbusctl {

namespace {

// Each entry pairs a name with its bit position in the register word, so UR stands for mask
// 0x00100000.
constexpr bit_name k_uncorrectable[] = {
    {"DLP", 4},      {"SDES", 5},      {"TLP", 12},     {"FCP", 13},        {"CplTO", 14},
    {"CplAbt", 15},  {"UnxCpl", 16},   {"RxOF", 17},    {"MalfTLP", 18},    {"ECRC", 19},
    {"UR", 20},      {"ACSViol", 21},  {"IntErr", 22},  {"MCBlkTLP", 23},   {"AtOpBlk", 24},
    {"TLPPrefBlk", 25}, {"TLPBlk", 26},
};
constexpr bit_name k_correctable[] = {
    {"RxErr", 0},    {"BadTLP", 6},      {"BadDLLP", 7}, {"Rollover", 8},
    {"Timeout", 12}, {"NonFatalErr", 13}, {"IntErr", 14}, {"LogOF", 15},
};

// The registers after the capability's header, in the capability's order.
struct aer_register {
    const char *name;
    // Status, mask and severity registers number their bits alike, so the three uncorrectable
    // registers share one table and the two correctable ones the other.
    std::span<const bit_name> bits;
};
// The position in this array selects the word that is printed, so entries must stay in register
// order without gaps.
constexpr aer_register k_registers[] = {
    {"UESta", k_uncorrectable}, {"UEMsk", k_uncorrectable}, {"UESev", k_uncorrectable},
    {"CESta", k_correctable},   {"CEMsk", k_correctable},
};

void
portaer_cmd (int argc, char *argv[])
{
    int port = default_port();
    for (int c; (c = getopt(argc, argv, "p:")) != -1;) {
        if (c != 'p') {
            return;
        }
        port = arg_port(optarg);
    }
    if (!port_accessible(port)) {
        return;
    }
    // Word 0 takes the capability's header, which is read but not printed, so register i is at
    // aer[1 + i]: CESta, i = 3, is aer[4], byte offset 0x10. Five registers make the read 24
    // bytes.
    uint32_t aer[1 + std::size(k_registers)] = {};
    portcfg_read(port, pcieport::PORTCFG_AER, aer, sizeof(aer));
    for (size_t i = 0; i < std::size(k_registers); i++) {
        printf("%s: 0x%08x", k_registers[i].name, aer[1 + i]);
        print_bits(aer[1 + i], k_registers[i].bits);
        printf("\n");
    }
}

}    // namespace

HOSTBUSCTL_COMMAND(portaer, "port hw bridge Advanced Error Reporting capability",
                   "portaer [-p port]\n"
                   "    -p <port>  show port <port> (default port 0)\n",
                   portaer_cmd);

}    // namespace hostbusctl
