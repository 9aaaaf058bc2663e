// healthdetails: a port's PLL, lanes, clock, link equalisation, device
// control and transmit credits.
#include <getopt.h>

#include <cstdio>

#include "cmd_args.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "pcieport/pcieport.hpp"
#include "pcieport/portcfg.hpp"
#include "port_access.hpp"
#include "reg_bits_text.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace hostbusctl {

namespace {

constexpr uint64_t MAC_GEN = 0x20102000;    // + 0x40000 per port
constexpr uint64_t PORT_STRIDE = 0x40000;

constexpr bit_name k_lnksta2[] = {
    {"Deemph", 0}, {"EqCmp", 1},    {"EqPh1", 2},     {"EqPh2", 3},  {"EqPh3", 4},
    {"EqReq", 5},  {"Retimer", 6},  {"Retimer2", 7},  {"DRSMsg", 15},
};
// The same equalisation names as in k_lnksta2, each one bit lower: EqCmp is bit 1 there and bit 0
// here. The two tables cannot stand in for each other.
constexpr bit_name k_physl_sta[] = {
    {"EqCmp", 0}, {"EqPh1", 1}, {"EqPh2", 2}, {"EqPh3", 3}, {"EqReq", 4},
};
constexpr bit_name k_devctl[] = {{"RlxdOrd", 4}, {"ExtTag", 8}};
// Device Control's payload and read request size codes; 6 and 7 are reserved.
constexpr int k_sizes[] = {128, 256, 512, 1024, 2048, 4096, -6, -7};

// The padded columns line up the initial and current credits, so the two sets can be compared by
// eye.
void
print_credits (int port, const char *when, const char *kind, int hdr, int data)
{
    printf("port%d tx_fc_credits %-7s %-9s: hdr %3d data %5d\n", port, when, kind, hdr, data);
}

// Prints the port's state from the PLL up to the credits. It does not check the port itself;
// healthdetails_cmd calls it only after port_accessible has agreed.
void
show_health (int port)
{
    uint32_t pll = 0;
    const int locked = pcieport_get_pll(port, &pll);
    printf("pcie pll %s: 0x%x\n", locked ? "locked" : "NOT locked", pll);

    uint16_t detected = 0, active = 0;
    pcieport_get_lanes(port, &detected, &active);
    printf("port_lanes.detected: 0x%02x\n", detected);
    printf("port_lanes.active:   0x%02x\n", active);

    printf("port%d cfg_c_port_mac clock_freq %u\n", port, pcieport_get_clock_freq(port));
    // The stride is 64 bits wide, so the whole address is computed in 64 bits; port 1 reads
    // 0x20142000.
    printf("port%d mac_k_gen 0x%lx\n", port,
           static_cast<unsigned long>(sdk::lib::pal_reg_rd64_safe(MAC_GEN + PORT_STRIDE * port)));

    const uint16_t lnksta2 = portcfg_readw(port, pcieport::PORTCFG_LNKSTA2);
    printf("port%d lnksta2: 0x%04x", port, lnksta2);
    print_bits(lnksta2, k_lnksta2);
    printf("\n");

    int gen = 0, width = 0;
    portcfg_read_genwidth(port, &gen, &width);
    // This status register is read only when the link runs above generation 3; at lower speeds the
    // line is left out.
    if (gen > 3) {
        const uint32_t physl = portcfg_readd(port, pcieport::PORTCFG_PHYSL_STA);
        printf("port%d physl_sta: 0x%08x", port, physl);
        print_bits(physl, k_physl_sta);
        printf("\n");
    }

    const uint16_t devctl = portcfg_readw(port, pcieport::PORTCFG_DEVCTL);
    printf("port%d devctl 0x%04x", port, devctl);
    print_bits(devctl, k_devctl);
    // Bits 5 to 7 select the payload size and bits 12 to 14 the read request size. For 0x2930 the
    // codes are 1 and 2, so 256 and 512 are printed. Masking with 7 keeps the index inside the
    // eight sizes, and a reserved code shows up as a negative number.
    printf(" MaxPayload %d MaxReadReq %d\n", k_sizes[(devctl >> 5) & 7],
           k_sizes[(devctl >> 12) & 7]);

    const pcieport_info_t *info = pcieport_info_get_or_map(1);
    // Without the shared port record, or with a port outside its array, only the initial credits
    // are left out; the current ones below come from a separate call.
    if (info && port >= 0 && port < PCIEPORT_NPORTS) {
        const pcieport_t &rec = info->pcieport[port];
        print_credits(port, "initial", "posted", int(rec.init_ph), int(rec.init_pd));
        print_credits(port, "initial", "nonposted", int(rec.init_nph), int(rec.init_npd));
    }
    int ph = 0, pd = 0, nph = 0, npd = 0;
    pcieport_get_tx_fc_credits(port, &ph, &pd, &nph, &npd);
    print_credits(port, "current", "posted", ph, pd);
    print_credits(port, "current", "nonposted", nph, npd);
}

void
healthdetails_cmd (int argc, char *argv[])
{
    int port = default_port();
    for (int c; (c = getopt(argc, argv, "p:")) != -1;) {
        // An unknown option ends the command before any register is read.
        if (c != 'p') {
            return;
        }
        port = arg_port(optarg);
    }
    if (port_accessible(port)) {
        show_health(port);
    }
}

}    // namespace

HOSTBUSCTL_COMMAND(healthdetails, "pcie link health details",
                   "healthdetails [-p <port>\n"
                   "    -p <port>  show port <port> (default port 0)\n",
                   healthdetails_cmd);

}    // namespace hostbusctl
