/*
 * Turns the command line into an app_options_s and a set of global mode flags. parse_options takes
 * options one by one from getopt_long, offers each to the table of plain string options first and
 * handles the rest in its switch. The helpers read the value from getopt's global optarg or are
 * handed it, and bad input ends the process inside them, so a returned app_options_s means that
 * every option was accepted.
 */
#include "vamir_app/app_options.hpp"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "qdx/trace_cb.hpp"

namespace vamir_app {

// Globals start as false, and the code here only ever sets them, so the flags of several -m
// options add up.
bool g_qemu_mode;
bool g_cnic_ucast_mode;
bool g_cnic_vlan_offload;
bool g_cnic_mcast_mode;
bool g_cnic_kyv_mode;
bool g_kyv_hw_mode;

namespace {

// Above the range of a char, so the long-only --vlans cannot collide with an option letter.
constexpr int OPT_VLANS = 256;

const struct option LONG_OPTIONS[] = {
    {"config", required_argument, nullptr, 'c'},
    {"profile", required_argument, nullptr, 'p'},
    {"feature", required_argument, nullptr, 'f'},
    {"test_script", required_argument, nullptr, 't'},
    {"script_dir", required_argument, nullptr, 'd'},
    {"mode", required_argument, nullptr, 'm'},
    {"policy_json", required_argument, nullptr, 'j'},
    {"vlans", required_argument, nullptr, OPT_VLANS},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// The options that only keep their value; a later one replaces it.
constexpr struct {
    int opt;
    // A pointer to member lets one loop write whichever string field the row names.
    std::string app_options_s::*field;
} STRING_OPTIONS[] = {
    {'c', &app_options_s::config},     {'p', &app_options_s::profile},
    {'f', &app_options_s::feature},    {'t', &app_options_s::test_script},
    {'d', &app_options_s::script_dir}, {'j', &app_options_s::policy_json},
};

bool
keep_string_option (int opt, app_options_s *opts)
{
    for (const auto &s : STRING_OPTIONS) {
        if (s.opt == opt) {
            // Each option in the table requires an argument in both its short and long form, so
            // optarg is set here.
            opts->*s.field = optarg;
            return true;
        }
    }
    return false;
}

struct mode_row {
    const char *name;
    const char *trace;
    // A row with one flag leaves the second pointer null, and set_mode skips it;
    // "cnic_mode_ucast_vlan" fills both.
    bool *flags[2];
};

const mode_row MODES[] = {
    {"qemu_mode", "QMENU mode is set", {&g_qemu_mode}},
    {"cnic_mode_ucast", "CNIC mode ucast is set", {&g_cnic_ucast_mode}},
    {"cnic_mode_ucast_vlan", "CNIC mode ucast vlan offload is set",
     {&g_cnic_ucast_mode, &g_cnic_vlan_offload}},
    {"cnic_mode_mcast", "CNIC mode mcast is set", {&g_cnic_mcast_mode}},
    {"cnic_mode_kyv", "CNIC mode kyv is set", {&g_cnic_kyv_mode}},
    {"kyv_hw", "kyv_hw is set, used only for kyv running on asic lab", {&g_kyv_hw_mode}},
};

void
print_usage (const char *prog)
{
    printf("Usage : %s -c|--config <cfg.json> [ -m | --mode { l2-fwd | no-dpdk | gtest | "
           "soft-init | qemu_mode | cnic_mode_ucast | cnic_mode_mcast | kyv_hw} ] [ -j | "
           "--policy_json </abs-path/policy.json> ] \n[ --vlans <comma-separated list> ] e.g. "
           "--vlans 100,200\n",
           prog);
}

void
set_mode (const char *name)
{
    printf("app mode %s\n", name);
    for (const mode_row &m : MODES) {
        if (strcmp(name, m.name) == 0) {
            QDX_TRACE_DEBUG("%s", m.trace);
            for (bool *flag : m.flags) {
                if (flag) {
                    *flag = true;
                }
            }
            return;
        }
    }
    fprintf(stderr, "Option mode is not yet implemented\n");
    exit(1);
}

// Each piece a decimal number of 32 bits, kept as 16.
void
parse_vlans (const char *list, std::vector<uint16_t> *vlans)
{
    std::stringstream ss(list);
    std::string piece;
    // An empty list yields no piece and "100," yields just "100", but "100,,200" yields an empty
    // piece, which is refused below.
    while (std::getline(ss, piece, ',')) {
        char *end = nullptr;
        // strtoul leaves errno alone on success, so an old ERANGE would otherwise reject a good
        // number.
        errno = 0;
        unsigned long value = strtoul(piece.c_str(), &end, 10);
        // The empty piece needs its own test: strtoul would return 0 for it with end already at
        // the terminating null.
        if (piece.empty() || *end != '\0' || errno == ERANGE || value > UINT32_MAX) {
            fprintf(stderr, "Invalid VLAN %s in --vlans\n", piece.c_str());
            exit(1);
        }
        // Only the low 16 bits stay: 65636 is kept as 100.
        vlans->push_back(static_cast<uint16_t>(value));
    }
}

}    // namespace

app_options_s
parse_options (int argc, char **argv)
{
    app_options_s opts;
    int opt;
    // The leading ":" makes getopt return ':' for a missing argument and print no messages of its
    // own; "W;" lets "-W mode=kyv_hw" stand for "--mode=kyv_hw".
    while ((opt = getopt_long(argc, argv, ":hc:p:f:t:d:m:j:W;", LONG_OPTIONS, nullptr)) != -1) {
        if (keep_string_option(opt, &opts)) {
            continue;
        }
        switch (opt) {
        case 'm':
            // Holds the last name only, while the flags of earlier modes stay set.
            opts.mode = optarg;
            set_mode(optarg);
            break;
        case OPT_VLANS:
            parse_vlans(optarg, &opts.vlans);
            break;
        case 'h':
            print_usage(argv[0]);
            // Ends at once, so options after -h are not checked.
            exit(0);
        case ':':
            fprintf(stderr, "%s option -%c requires an argument\n", argv[0], optopt);
            print_usage(argv[0]);
            exit(1);
        default:
            fprintf(stderr, "%s option -%c is invalid, quitting ...\n", argv[0], optopt);
            print_usage(argv[0]);
            exit(1);
        }
    }
    return opts;
}

}    // namespace vamir_app
