// The host-driver simulator's command line: a driver in its own process that
// finds an Ethernet function's device-command page in the card image, or
// as a host finds it behind a PCIe port, and runs device commands on it,
// e.g. "hostsim identify lif_init 0".
#include <getopt.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "driver_session.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostside/host.hpp"
#include "hostsim/devcmd_client.hpp"
#include "hostsim/devcmd_page.hpp"
#include "hostsim/host_function.hpp"
#include "hostsim/lif_lookup.hpp"
#include "odds/text.hpp"
#include "rareva/crypt_if.hpp"
#include "rareva/vorta_if.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/stderr_trace.hpp"

namespace {

constexpr const char *PROG = "hostsim";
// 2 x 2^30 bytes. default_partition() picks the "4g" directory for exactly this size and "8g" for
// any other.
constexpr uint64_t TWO_GIB_BOARD = 2ull << 30;
// The match kind goes into bytes 8 and 9 of the filter command and tells the device whether a VLAN
// or a MAC follows at byte 10.
constexpr uint16_t FILTER_MATCH_VLAN = 0;
constexpr uint16_t FILTER_MATCH_MAC = 1;
constexpr uint16_t MAX_VLAN = 4095;
constexpr size_t MAC_LEN = 6;

// Goes to stdout for -h and to stderr after a usage error. It has to be kept in step by hand with
// the option string, the command tables and the queue commands.
constexpr const char *USAGE =
    "usage: hostsim [-c] [-p partition] [-f position | -a address] [-v vf] [-t timeout-ms] [-L lif]\n"
    "               --list | command [argument...]...\n"
    "       hostsim -b port [-f position] [-t timeout-ms] [-L lif] --list | command [argument...]...\n"
    "Finds the Ethernet functions' device-command pages in the \"devcmd\" region of\n"
    "the card image (CARDSIM_IMAGE) and runs the commands in order on one of them.\n"
    "  -b, --bus PORT        as a host instead: power PCIe port PORT on, enumerate the\n"
    "                        functions behind it and reach the N-th Ethernet PF's page\n"
    "                        through its BAR 0 (not with -a or -v)\n"
    "  -p, --partition FILE  the memory partition (default\n"
    "                        $CONFIG_PATH/vamir/<8g|4g>/hbm_mem.json)\n"
    "  -f, --function N      the N-th page in address order (default 0)\n"
    "  -a, --address ADDR    the page at card address ADDR\n"
    "  -v, --vf I            VF I of the chosen PF: its page lies 4096 x (I + 1) after\n"
    "  -t, --timeout MS      how long a command may take (default 5000)\n"
    "  -L, --lif N           the LIF whose admin queue carries q_init and q_control\n"
    "                        (default 0)\n"
    "  -l, --list            the pages found, in address order\n"
    "  -c, --crypto          the crypto functions' pages and commands instead\n"
    "  -h, --help            this text\n"
    "commands:\n"
    "  identify | lif_identify | port_init | qos_class_identify\n"
    "  lif_init LIF | lif_reset LIF   lif_init hands over the LIF's information\n"
    "                        block (4096 bytes of the simulator's memory)\n"
    "  rx_filter_add_mac LIF MAC | rx_filter_add_vlan LIF VLAN | rx_filter_del LIF ID\n"
    "                        (a filter the device answers with id 0 it did not add:\n"
    "                        a failure)\n"
    "  vf_setattr VF ATTR VALUE  on a PF's page, VF VF's attribute: mac MAC,\n"
    "                        trust 0|1, spoofchk 0|1, linkstate 0 auto|1 up|2 down,\n"
    "                        vlan VLAN, rate MBPS, stats_addr ADDR\n"
    "queue commands (on the LIF's admin queue, which the first of them brings up;\n"
    "what they set up is kept in the LIF's host memory for later runs; the\n"
    "simulator's own rings and buffers lie from bus address 0x8000000000 on):\n"
    "  q_init TYPE INDEX RING_SIZE RING CQ_RING [SG_RING] [FLAGS] [INTR]\n"
    "                        TYPE 2 rx or 3 tx, RING_SIZE log2 (2-16), host bus\n"
    "                        addresses, FLAGS the Q_INIT flags (default 2, enable;\n"
    "                        an SG_RING other than 0 adds 4; 1 raises interrupt INTR\n"
    "                        of the LIF); prints hw_index and hw_type\n"
    "  q_control TYPE INDEX OPER   OPER 1 enable, 0 disable\n"
    "  rss_set LIF TYPES KEY [TABLE]  KEY 80 hex digits, TABLE the indirection\n"
    "                        table's bus address (one byte an entry)\n"
    "  tx LIF QID FRAME      FRAME hex bytes or @FILE, into a buffer of the\n"
    "                        simulator's; waits for and prints the completion\n"
    "  tx_post LIF QID ADDR LEN [COUNT]  COUNT descriptors of the piece at ADDR\n"
    "                        of LEN bytes, then one doorbell\n"
    "  lif_stats LIF         the link status and speed and the counters the card\n"
    "                        last copied to the LIF's information block\n"
    "  rx LIF QID COUNT [EXPECT [LEN]]  posts COUNT buffers of LEN bytes (2048),\n"
    "                        prints the receive completions and their frames, waiting\n"
    "                        until EXPECT (default 0) have come\n"
    "crypto commands (-c):\n"
    "  identify | lif_identify | lif_init | lif_reset\n"
    "  q_init TYPE INDEX RING_SIZE RING CQ_RING | q_control TYPE INDEX OPER\n"
    "  sess_key INDEX HEXKEY (16 or 32 bytes) | sess_clear INDEX KEY_LEN\n"
    "Each command prints its status and answer; the exit status is 1 when one\n"
    "fails or times out (the later ones are not run), 2 on bad usage.\n";

// The %c after the sixth group catches trailing text: "00:11:22:33:44:55x" converts 7 items and
// five groups convert 5, and both are refused. mac is written only once the text has passed.
bool
parse_mac (const char *text, uint8_t mac[MAC_LEN])
{
    unsigned b[MAC_LEN];
    char tail = 0;
    if (sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
               &tail) != MAC_LEN) {
        return false;
    }
    for (size_t i = 0; i < MAC_LEN; i++) {
        mac[i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

// Stores the low byte first whatever the host's byte order, and drops higher bits: 0x1234 becomes
// 34 12. Writing bytes also lets a field lie at an odd offset.
void
put_u16 (uint8_t *at, uint64_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void
put_u32 (uint8_t *at, uint64_t v)
{
    put_u16(at, v);
    put_u16(at + 2, v >> 16);
}

// The top byte is made unsigned before the shift, as a value of 0x80 or more would otherwise be
// shifted into the sign bit of an int.
uint32_t
get_u32 (const uint8_t *at)
{
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The command's bytes from byte 4 on (the record's data) are at cmd.data[i - 4].
constexpr size_t CMD_HEADER = 4;
// The same convention for completions: byte 4 of the record, where a filter id starts, is
// comp.data[2].
constexpr size_t COMP_HEADER = 2;

// Fills the command from its arguments; false for a bad argument.
using fill_fn = bool (*)(char **args, vorta_dev_cmd *cmd);

// Leaves the command as its caller zeroed it, apart from the opcode, which run_commands() sets.
bool
fill_none (char **, vorta_dev_cmd *)
{
    return true;
}

// The ver field has other uses elsewhere: q_init and q_control put the queue type there,
// vf_setattr the attribute's code, and the session commands the session type.
bool
fill_version_1 (char **, vorta_dev_cmd *cmd)
{
    cmd->ver = 1;
    return true;
}

// The crypto LIF's identity version is at byte 4.
bool
fill_crypt_version_1 (char **, vorta_dev_cmd *cmd)
{
    cmd->data[4 - CMD_HEADER] = 1;
    return true;
}

// Low half first, so the eight bytes run from least to most significant.
void
put_u64 (uint8_t *at, uint64_t v)
{
    put_u32(at, v);
    put_u32(at + 4, v >> 32);
}

// The crypto queue's Q_INIT; without -c, q_init is a queue command that goes over the admin queue.
// The five arguments are parsed before the first field is written. In the data array the index
// lands at 4, the flags at 12, the ring size at 15, and the two ring addresses at 16 and 24.
bool
fill_q_init (char **args, vorta_dev_cmd *cmd)
{
    uint64_t type, index, ring_size, ring, cq_ring;
    if (!strtou64_max(args[0], VOCRY_QTYPE_CRYPTOQ, &type) || !strtou64_max(args[1], UINT32_MAX, &index) ||
        !strtou64_max(args[2], UINT8_MAX, &ring_size) || !strtou64_max(args[3], UINT64_MAX, &ring) ||
        !strtou64_max(args[4], UINT64_MAX, &cq_ring)) {
        return false;
    }
    cmd->ver = static_cast<uint8_t>(type);
    put_u32(&cmd->data[8 - CMD_HEADER], index);
    // The user gives no flags here: the queue is always asked for enabled.
    put_u16(&cmd->data[16 - CMD_HEADER], VOCRY_QINIT_F_ENA);
    cmd->data[19 - CMD_HEADER] = static_cast<uint8_t>(ring_size);
    put_u64(&cmd->data[20 - CMD_HEADER], ring);
    put_u64(&cmd->data[28 - CMD_HEADER], cq_ring);
    return true;
}

bool
fill_q_control (char **args, vorta_dev_cmd *cmd)
{
    uint64_t type, index, oper;
    if (!strtou64_max(args[0], UINT8_MAX, &type) || !strtou64_max(args[1], UINT32_MAX, &index) ||
        !strtou64_max(args[2], UINT8_MAX, &oper)) {
        return false;
    }
    cmd->ver = static_cast<uint8_t>(type);
    // The index sits at byte 4 here but at byte 8 in Q_INIT, so the two fill functions cannot
    // share the code.
    put_u32(&cmd->data[4 - CMD_HEADER], index);
    cmd->data[8 - CMD_HEADER] = static_cast<uint8_t>(oper);
    return true;
}

// SESS_CONTROL of an AES-GCM key at INDEX: its fields after the opcode.
void
put_session (vorta_dev_cmd *cmd, uint8_t oper, uint8_t flags, uint64_t key_len, uint64_t index)
{
    // Fields shared by setting and clearing a key. The callers check the ranges beforehand,
    // because key_len is cut to 16 bits and index to 32.
    cmd->ver = VOCRY_SESS_TYPE_AEAD_AES_GCM;
    cmd->data[4 - CMD_HEADER] = oper;
    cmd->data[5 - CMD_HEADER] = flags;
    put_u16(&cmd->data[6 - CMD_HEADER], key_len);
    put_u32(&cmd->data[8 - CMD_HEADER], index);
}

bool
fill_sess_key (char **args, vorta_dev_cmd *cmd)
{
    uint64_t index;
    const size_t hex_len = args[1] ? strlen(args[1]) : 0;
    // 32 hex digits make a 16-byte key and 64 a 32-byte one; no other length is accepted.
    if (!strtou64_max(args[0], UINT32_MAX, &index) || (hex_len != 32 && hex_len != 64)) {
        return false;
    }
    const size_t key_len = hex_len / 2;
    // The key area starts at data[28], and a 32-byte key fills it up to data[59].
    uint8_t *key = &cmd->data[32 - CMD_HEADER];
    for (size_t i = 0; i < key_len; i++) {
        unsigned b;
        char tail;
        const char pair[3] = {args[1][2 * i], args[1][2 * i + 1], '\0'};
        // Each pair is scanned on its own and must convert exactly one item. "4g" gives two, the 4
        // and the left-over g, and "g4" gives none, so both are refused.
        if (sscanf(pair, "%2x%c", &b, &tail) != 1) {
            return false;
        }
        key[i] = static_cast<uint8_t>(b);
    }
    put_session(cmd, VOCRY_SESS_OPER_WRITE, VOCRY_SESS_F_KEY_COMPLETE, key_len, index);
    // The key length is sent twice: as 16 bits at byte 6 by put_session() and as one byte here.
    cmd->data[12 - CMD_HEADER] = static_cast<uint8_t>(key_len);
    return true;
}

// No key is needed to clear a slot, but the length is, in bytes, and it goes where the key's
// length went when it was set.
bool
fill_sess_clear (char **args, vorta_dev_cmd *cmd)
{
    uint64_t index, key_len;
    if (!strtou64_max(args[0], UINT32_MAX, &index) || !strtou64_max(args[1], UINT16_MAX, &key_len)) {
        return false;
    }
    put_session(cmd, VOCRY_SESS_OPER_CLEAR, 0, key_len, index);
    return true;
}

// Also serves the filter commands, and vf_setattr, whose VF index shares the lif_index field.
bool
fill_lif (char **args, vorta_dev_cmd *cmd)
{
    uint64_t lif;
    if (!strtou64_max(args[0], UINT16_MAX, &lif)) {
        return false;
    }
    cmd->lif_index = static_cast<uint16_t>(lif);
    return true;
}

// LIF_INIT names the LIF's information block, in the simulator's own
// memory of the LIF.
constexpr size_t LIF_INIT_INFO_PA = 8;

bool
fill_lif_init (char **args, vorta_dev_cmd *cmd)
{
    // The address is the same for every LIF, because each has a host memory space of its own.
    // clear_lif_info() zeroes the block at this same address before the command is posted.
    put_u64(&cmd->data[LIF_INIT_INFO_PA - CMD_HEADER], hostsimcmd::LIF_INFO_ADDR);
    return fill_lif(args, cmd);
}

// VF_SETATTR: the attribute in ver, the VF's index at 2, its value at 4
// (as wide as the attribute, least significant byte first).
struct vf_attr_s {
    const char *name;
    uint8_t code;
    uint64_t max;    // 0: a MAC
};

constexpr uint64_t MAX_HOST_ADDR = (1ull << 52) - 1;

// The code is sent as it stands, and the maximum is what the argument is checked against, so
// linkstate takes 0 to 2 and vlan 0 to 4095. A new attribute needs only a row here, provided its
// value is a number or a MAC.
constexpr vf_attr_s VF_ATTRS[] = {
    {"spoofchk", 1, 1},          {"trust", 2, 1},         {"mac", 3, 0},
    {"linkstate", 4, 2},         {"vlan", 5, MAX_VLAN},   {"rate", 6, UINT32_MAX},
    {"stats_addr", 7, MAX_HOST_ADDR},
};

bool
fill_vf_setattr (char **args, vorta_dev_cmd *cmd)
{
    // args[0] is the VF's index, args[1] the attribute's name and args[2] its value. A name that
    // matches no row falls out of the loop and is refused.
    if (!fill_lif(args, cmd)) {
        return false;
    }
    for (const vf_attr_s &a : VF_ATTRS) {
        if (strcmp(a.name, args[1]) != 0) {
            continue;
        }
        cmd->ver = a.code;
        uint64_t value;
        if (a.max == 0) {
            // A MAC is stored in the order it is written, unlike the numbers below, which go least
            // significant byte first.
            return parse_mac(args[2], &cmd->data[0]);
        }
        if (!strtou64_max(args[2], a.max, &value)) {
            return false;
        }
        // Eight bytes can be written for a narrower attribute because the maximum keeps the upper
        // ones zero: trust 1 becomes 01 and seven zero bytes.
        put_u64(&cmd->data[0], value);
        return true;
    }
    return false;
}

bool
fill_filter_mac (char **args, vorta_dev_cmd *cmd)
{
    // Written before the arguments are checked, which does no harm: when a fill function returns
    // false, check_commands() ends the run and drops the command.
    put_u16(&cmd->data[8 - CMD_HEADER], FILTER_MATCH_MAC);
    return fill_lif(args, cmd) && parse_mac(args[1], &cmd->data[10 - CMD_HEADER]);
}

bool
fill_filter_vlan (char **args, vorta_dev_cmd *cmd)
{
    uint64_t vlan;
    if (!fill_lif(args, cmd) || !strtou64_max(args[1], MAX_VLAN, &vlan)) {
        return false;
    }
    // The MAC filter's layout with a two-byte value: VLAN 100 puts 00 00 at byte 8 and 64 00 at
    // byte 10.
    put_u16(&cmd->data[8 - CMD_HEADER], FILTER_MATCH_VLAN);
    put_u16(&cmd->data[10 - CMD_HEADER], vlan);
    return true;
}

bool
fill_filter_id (char **args, vorta_dev_cmd *cmd)
{
    uint64_t id;
    if (!fill_lif(args, cmd) || !strtou64_max(args[1], UINT32_MAX, &id)) {
        return false;
    }
    // The id is the number that an earlier rx_filter_add printed as filter_id.
    put_u32(&cmd->data[4 - CMD_HEADER], id);
    return true;
}

// What a command's answer shows besides its status.
enum class answer_kind { none, data, lif_index, filter_id };

// One row ties a name to its opcode, argument count and two handlers. An opcode may occur in
// several rows: both rx_filter_add commands send the same one and differ in how they fill it.
struct command_s {
    const char *name;
    uint8_t opcode;
    int arity;
    fill_fn fill;
    answer_kind answer;
};

// The arity is what check_commands() and run_commands() step over argv by, and fill reads its
// arguments without a count, so the two must agree in each row.
constexpr command_s COMMANDS[] = {
    {"identify", VORTA_CMD_IDENTIFY, 0, fill_version_1, answer_kind::data},
    {"lif_identify", VORTA_CMD_LIF_IDENTIFY, 0, fill_version_1, answer_kind::data},
    {"port_init", VORTA_CMD_PORT_INIT, 0, fill_none, answer_kind::none},
    {"qos_class_identify", VORTA_CMD_QOS_CLASS_IDENTIFY, 0, fill_none, answer_kind::data},
    {"lif_init", VORTA_CMD_LIF_INIT, 1, fill_lif_init, answer_kind::lif_index},
    {"lif_reset", VORTA_CMD_LIF_RESET, 1, fill_lif, answer_kind::none},
    {"rx_filter_add_mac", VORTA_CMD_RX_FILTER_ADD, 2, fill_filter_mac, answer_kind::filter_id},
    {"rx_filter_add_vlan", VORTA_CMD_RX_FILTER_ADD, 2, fill_filter_vlan, answer_kind::filter_id},
    {"rx_filter_del", VORTA_CMD_RX_FILTER_DEL, 2, fill_filter_id, answer_kind::none},
    {"vf_setattr", VORTA_CMD_VF_SETATTR, 3, fill_vf_setattr, answer_kind::none},
};

// The crypto LIF is the only one: LIF commands name index 0.
constexpr command_s CRYPT_COMMANDS[] = {
    {"identify", VOCRY_CMD_IDENTIFY, 0, fill_version_1, answer_kind::data},
    {"lif_identify", VOCRY_CMD_LIF_IDENTIFY, 0, fill_crypt_version_1, answer_kind::data},
    {"lif_init", VOCRY_CMD_LIF_INIT, 0, fill_none, answer_kind::none},
    {"lif_reset", VOCRY_CMD_LIF_RESET, 0, fill_none, answer_kind::none},
    {"q_init", VOCRY_CMD_Q_INIT, 5, fill_q_init, answer_kind::none},
    {"q_control", VOCRY_CMD_Q_CONTROL, 3, fill_q_control, answer_kind::none},
    {"sess_key", VOCRY_CMD_SESS_CONTROL, 2, fill_sess_key, answer_kind::none},
    {"sess_clear", VOCRY_CMD_SESS_CONTROL, 2, fill_sess_clear, answer_kind::none},
};

const command_s *
find_command (const char *name, bool crypto)
{
    // The same name can mean different commands in the two tables, as identify and lif_init do, so
    // the mode picks one table and the other is not tried as a fallback.
    if (crypto) {
        for (const command_s &c : CRYPT_COMMANDS) {
            if (strcmp(c.name, name) == 0) {
                return &c;
            }
        }
        return nullptr;
    }
    for (const command_s &c : COMMANDS) {
        if (strcmp(c.name, name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

// The answer data up to its last non-zero byte, 32 bytes a line.
void
print_data (const hostsim::devcmd_client &client)
{
    std::vector<uint8_t> data(VORTA_DEV_CMD_DATA_SIZE);
    client.read_data(data);
    size_t len = data.size();
    // Zeros at the end are not shown, even where they are part of the answer; data that is all
    // zero prints no line.
    while (len > 0 && data[len - 1] == 0) {
        len--;
    }
    constexpr size_t LINE = 32;
    // 40 bytes, for example, print as a full line marked 0000 and a line of 8 bytes marked 0020.
    for (size_t at = 0; at < len; at += LINE) {
        printf("  data %04zx:", at);
        for (size_t i = at; i < at + LINE && i < len; i++) {
            printf(" %02x", data[i]);
        }
        printf("\n");
    }
}

void
print_answer (const command_s &c, const hostsim::devcmd_answer &a,
              const hostsim::devcmd_client &client)
{
    printf("%s status %u version %u comp", c.name, a.comp.status, a.comp.ver);
    for (uint8_t b : a.comp.data) {
        printf(" %02x", b);
    }
    printf("\n");
    // After a failure only the status line appears, and the data area is not read.
    if (a.comp.status != VORTA_RC_SUCCESS) {
        return;
    }
    switch (c.answer) {
    case answer_kind::data:
        print_data(client);
        break;
    case answer_kind::lif_index:
        // Little-endian in the first two data bytes: 41 00 prints as 65.
        printf("  lif_index %u\n", a.comp.data[0] | a.comp.data[1] << 8);
        break;
    case answer_kind::filter_id:
        printf("  filter_id %" PRIu32 "\n", get_u32(&a.comp.data[4 - COMP_HEADER]));
        break;
    case answer_kind::none:
        break;
    }
}

std::string
default_partition (void)
{
    const uint64_t board_mem = sdk::lib::pal_mem_get_phys_totalsize();
    const char *cfg = getenv("CONFIG_PATH");
    // An empty CONFIG_PATH counts as unset. With CONFIG_PATH=/conf on a board of any size but 2
    // GiB, the result is /conf/vamir/8g/hbm_mem.json.
    std::string dir = cfg && *cfg ? std::string(cfg) : sdk::card_path("/nic/conf");
    return dir + "/vamir/" + (board_mem == TWO_GIB_BOARD ? "4g" : "8g") + "/hbm_mem.json";
}

struct options_s {
    std::string partition;
    // Optional, so that "-f 0" can be told from no -f at all; this matters for the check that -f
    // and -a are not both given.
    std::optional<uint64_t> position, address;
    // Zero means no -v was given, since even VF 0 lies one page after its PF.
    uint64_t vf_offset = 0;
    uint64_t timeout_ms = 5000;
    bool list = false;
    bool crypto = false;
    std::optional<int> bus_port;
    uint16_t lif = 0;
};

// Returns the exit status for bad usage, so a caller can report and leave in one statement.
int
usage_error (const char *what)
{
    fprintf(stderr, "%s: %s\n%s", PROG, what, USAGE);
    return 2;
}

// 0 with the options read and optind at the first command; else the exit
// status.
int
parse_options (int argc, char **argv, options_s *opts)
{
    // Each long option maps to its short letter and shares its case below; getopt_long needs the
    // row of nulls to find the end.
    static const option LONG[] = {
        {"partition", required_argument, nullptr, 'p'}, {"function", required_argument, nullptr, 'f'},
        {"address", required_argument, nullptr, 'a'},   {"vf", required_argument, nullptr, 'v'},
        {"timeout", required_argument, nullptr, 't'},   {"list", no_argument, nullptr, 'l'},
        {"help", no_argument, nullptr, 'h'},            {"bus", required_argument, nullptr, 'b'},
        {"crypto", no_argument, nullptr, 'c'},          {"lif", required_argument, nullptr, 'L'},
        {nullptr, 0, nullptr, 0}};
    int c;
    uint64_t v;
    // The leading "+" stops parsing at the first word that is no option, which leaves optind at
    // the first command. Without it, glibc would reorder argv and take command arguments that
    // start with a dash for options.
    while ((c = getopt_long(argc, argv, "+p:f:a:v:t:lhb:cL:", LONG, nullptr)) != -1) {
        switch (c) {
        case 'b':
            if (!strtou64_max(optarg, 7, &v)) {
                return usage_error("bad port");
            }
            opts->bus_port = static_cast<int>(v);
            break;
        case 'p':
            opts->partition = optarg;
            break;
        case 'f':
        case 'a':
            if (!strtou64_max(optarg, UINT64_MAX, &v)) {
                return usage_error("bad function");
            }
            (c == 'f' ? opts->position : opts->address) = v;
            break;
        case 'v':
            if (!strtou64_max(optarg, UINT16_MAX, &v)) {
                return usage_error("bad vf");
            }
            // VF 0 gives an offset of 4096 and VF 2 one of 12288; choose_page() adds it to the
            // PF's address.
            opts->vf_offset = VORTA_DEV_PAGE_SIZE * (v + 1);
            break;
        case 't':
            // At most an hour, and not zero, which would leave the device no time to answer.
            if (!strtou64_max(optarg, 3600000, &v) || v == 0) {
                return usage_error("bad timeout");
            }
            opts->timeout_ms = v;
            break;
        case 'l':
            opts->list = true;
            break;
        case 'c':
            opts->crypto = true;
            break;
        case 'L':
            if (!strtou64_max(optarg, UINT16_MAX, &v)) {
                return usage_error("bad lif");
            }
            opts->lif = static_cast<uint16_t>(v);
            break;
        case 'h':
            fputs(USAGE, stdout);
            // Leaves at once, because returning 0 would tell main() to go on and run commands.
            exit(0);
        default:
            return usage_error("bad option");
        }
    }
    // These combinations are checked after the loop, so the order in which the options were given
    // does not matter.
    if (opts->position && opts->address) {
        return usage_error("-f and -a both given");
    }
    if (opts->crypto && (opts->bus_port || opts->vf_offset)) {
        return usage_error("-c goes with neither -b nor -v");
    }
    if (opts->bus_port && (opts->address || opts->vf_offset)) {
        return usage_error("-b goes with neither -a nor -v");
    }
    // With --list, a command line without commands is complete; otherwise there would be nothing
    // to do.
    if (!opts->list && optind >= argc) {
        return usage_error("no command");
    }
    return 0;
}

// Queue commands exist only outside crypto mode, so with -c their names are ordinary words.
bool
is_command (const char *name, bool crypto)
{
    return find_command(name, crypto) != nullptr ||
           (!crypto && hostsimcmd::find_queue_command(name) != nullptr);
}

// How many arguments the queue command at argv[at] has: its required ones
// and the optional ones given (up to the next command's name).
int
queue_command_args (const hostsimcmd::queue_command_s &c, int argc, char **argv, int at)
{
    int n = 0;
    // The first min_args words are taken even if one is a command's name; beyond them such a name
    // ends the list. In "rx 0 1 4 identify", with three required arguments and two optional ones,
    // n stops at 3 and identify runs next.
    while (at + 1 + n < argc && n < c.max_args &&
           (n < c.min_args || !is_command(argv[at + 1 + n], false))) {
        n++;
    }
    return n;
}

// Checks every command and its arguments before anything is posted.
int
check_commands (int argc, char **argv, int first, bool crypto)
{
    for (int at = first; at < argc;) {
        const command_s *c = find_command(argv[at], crypto);
        // The device-command table goes first, so a name found there never reaches the queue
        // commands. run_commands() decides in the same order, and the two must stay alike or they
        // would split argv differently.
        const hostsimcmd::queue_command_s *q =
            crypto || c != nullptr ? nullptr : hostsimcmd::find_queue_command(argv[at]);
        if (q != nullptr) {
            const int n = queue_command_args(*q, argc, argv, at);
            if (n < q->min_args) {
                return usage_error((std::string("missing argument of ") + q->name).c_str());
            }
            if (!q->check(&argv[at + 1], n)) {
                return usage_error((std::string("bad argument of ") + q->name).c_str());
            }
            at += 1 + n;
            continue;
        }
        if (c == nullptr) {
            return usage_error((std::string("unknown command ") + argv[at]).c_str());
        }
        // A scratch command: fill is called here just for its verdict, and run_commands() fills a
        // fresh one later.
        vorta_dev_cmd cmd = {};
        // Has to come before fill, which reads its arguments by index. With argc 2 and lif_init at
        // argv[1], 2 - 1 - 1 = 0 words are left and one is needed.
        if (argc - at - 1 < c->arity) {
            return usage_error((std::string("missing argument of ") + c->name).c_str());
        }
        if (!c->fill(&argv[at + 1], &cmd)) {
            return usage_error((std::string("bad argument of ") + c->name).c_str());
        }
        at += 1 + c->arity;
    }
    return 0;
}

std::optional<hostsim::devcmd_page>
choose_page (const std::vector<hostsim::devcmd_page> &pages, const options_s &opts)
{
    uint64_t addr;
    if (opts.address) {
        addr = *opts.address;
    } else {
        const uint64_t pos = opts.position.value_or(0);
        if (pos >= pages.size()) {
            return std::nullopt;
        }
        addr = pages[pos].card_addr;
    }
    // The offset is added to the PF's address and the sum is looked up again, so a VF's page
    // counts only if the search found it too. The same lookup refuses an -a address that is not a
    // found page.
    addr += opts.vf_offset;
    for (const hostsim::devcmd_page &p : pages) {
        if (p.card_addr == addr) {
            return p;
        }
    }
    return std::nullopt;
}

// What the queue commands need of the function besides its page: BAR 2
// over the bus, and its first LIF as the card's device table names it
// (none: only the queue commands fail).
struct target_s {
    hostsim::devcmd_client *client;
    // Null when the page is reached through the card's mapping; doorbells then go through the
    // queue-state map instead of BAR 2.
    hostside::host *host = nullptr;
    uint64_t bar2 = 0;
    std::optional<uint32_t> lif_base;
};

// Checked for each queue command rather than at the start, so that device commands still run on a
// function without a known LIF or a BAR 2.
std::optional<hostsimcmd::function_s>
function_of (const target_s &t, const options_s &opts)
{
    if (!t.lif_base) {
        fprintf(stderr, "%s: the card's device table names no LIF for the function\n", PROG);
        return std::nullopt;
    }
    if (t.host != nullptr && t.bar2 == 0) {
        fprintf(stderr, "%s: the function has no BAR 2 for its doorbells\n", PROG);
        return std::nullopt;
    }
    return hostsimcmd::function_s{t.client, t.host, t.bar2, *t.lif_base,
                                  hostsim::poll(std::chrono::milliseconds(opts.timeout_ms))};
}

int
run_queue_command (const hostsimcmd::queue_command_s &q, const target_s &t, char **args, int n,
                   const options_s &opts)
{
    const std::optional<hostsimcmd::function_s> fn = function_of(t, opts);
    if (!fn) {
        return 1;
    }
    uint64_t lif = opts.lif;
    // A command that names its LIF overrides -L, and the session is opened on that LIF.
    if (q.takes_lif) {
        strtou64_max(args[0], UINT16_MAX, &lif);
    }
    // Each queue command gets a session of its own, which loads what the one before it saved.
    hostsimcmd::driver_session session(*fn, static_cast<uint16_t>(lif));
    const bool ok = q.run(session, args, n);
    // Saved even when the command failed, as it may have moved ring positions that the next run
    // must know. A refused save is a failure whatever the command's result was.
    if (!session.save()) {
        fprintf(stderr, "%s: %s: host memory refused the queues' bookkeeping\n", PROG, q.name);
        return 1;
    }
    return ok ? 0 : 1;
}

// After LIF_INIT or LIF_RESET the card knows none of the LIF's queues: the
// bookkeeping of earlier runs goes too.
void
forget_queues (const command_s &c, const vorta_dev_cmd &cmd, const target_s &t)
{
    if (t.lif_base && (c.opcode == VORTA_CMD_LIF_INIT || c.opcode == VORTA_CMD_LIF_RESET)) {
        // forget() uses only lif_base from this record, so an empty wait policy will do.
        hostsimcmd::function_s fn{t.client, t.host, t.bar2, *t.lif_base, {}};
        // A failure here prints a message but does not stop the run: the device has already
        // carried out the command.
        if (!hostsimcmd::driver_session::forget(fn, cmd.lif_index)) {
            fprintf(stderr, "%s: %s: the LIF's queue bookkeeping could not be dropped\n", PROG,
                    c.name);
        }
    }
}

// Before LIF_INIT the LIF's information block is cleared, as a driver
// hands over fresh memory: nothing of an earlier run passes for the card's.
bool
clear_lif_info (const command_s &c, const vorta_dev_cmd &cmd, const target_s &t)
{
    if (c.opcode != VORTA_CMD_LIF_INIT || !t.lif_base) {
        return true;
    }
    // Host memory is addressed by the hardware id: with a base of 65, LIF 2 is function 67.
    // Without a known base there is nothing to address, and LIF_INIT goes out with the block as it
    // is.
    const hostsim::host_function fn(static_cast<uint16_t>(*t.lif_base + cmd.lif_index), true);
    if (!fn.zero(hostsimcmd::LIF_INFO_ADDR, VORTA_LIF_INFO_SIZE)) {
        fprintf(stderr, "%s: %s: host memory refused the LIF's information block\n", PROG, c.name);
        return false;
    }
    return true;
}

// The device answers a MAC filter it may not add (an untrusted function's
// MAC other than its station MAC) with status 0 and filter id 0, which the
// filter-id pool never hands out: for the user that is a failure.
bool
filter_refused (const command_s &c, const hostsim::devcmd_answer &a)
{
    if (c.answer != answer_kind::filter_id || get_u32(&a.comp.data[4 - COMP_HEADER]) != 0) {
        return false;
    }
    fprintf(stderr, "%s: %s: the device added no filter (filter id 0: refused)\n", PROG, c.name);
    return true;
}

int
run_commands (const target_s &t, int argc, char **argv, int first, const options_s &opts)
{
    hostsim::devcmd_client &client = *t.client;
    for (int at = first; at < argc;) {
        // Walks argv with the same step lengths as check_commands(). The first command that fails
        // ends the loop, so later ones are not sent.
        if (const hostsimcmd::queue_command_s *q =
                opts.crypto || find_command(argv[at], false) ? nullptr
                                                              : hostsimcmd::find_queue_command(argv[at])) {
            const int n = queue_command_args(*q, argc, argv, at);
            if (const int rc = run_queue_command(*q, t, &argv[at + 1], n, opts)) {
                return rc;
            }
            at += 1 + n;
            continue;
        }
        // Dereferenced without a test because check_commands() has already refused unknown names;
        // the result of fill below goes unchecked for the same reason.
        const command_s &c = *find_command(argv[at], opts.crypto);
        vorta_dev_cmd cmd = {};
        cmd.opcode = c.opcode;
        c.fill(&argv[at + 1], &cmd);
        at += 1 + c.arity;
        // Must come before the post: clearing afterwards could wipe what the card has just written
        // into the block.
        if (!opts.crypto && !clear_lif_info(c, cmd, t)) {
            return 1;
        }
        const hostsim::devcmd_answer answer = client.run(cmd);
        if (!answer.done) {
            fprintf(stderr, "%s: %s: no completion within %" PRIu64 " ms\n", PROG, c.name,
                    opts.timeout_ms);
            return 1;
        }
        print_answer(c, answer, client);
        if (answer.comp.status != VORTA_RC_SUCCESS) {
            fprintf(stderr, "%s: %s failed with status %u\n", PROG, c.name, answer.comp.status);
            return 1;
        }
        if (filter_refused(c, answer)) {
            return 1;
        }
        // Reached only after success, as a refused LIF_INIT or LIF_RESET is no reason to drop the
        // record. Crypto commands are kept out because the opcodes compared in forget_queues() are
        // the Ethernet ones.
        if (!opts.crypto) {
            forget_queues(c, cmd, t);
        }
    }
    return 0;
}

// As a host: the port powered on (already on is fine), the functions
// enumerated, the chosen Ethernet PF's page through its BAR 0.
int
run_over_bus (const options_s &opts, int argc, char **argv, int first)
{
    hostside::config_s cfg;
    cfg.port = *opts.bus_port;
    hostside::host host(cfg);
    if (const int rc = host.power_on(); rc != hostside::OK) {
        fprintf(stderr, "%s: port %d did not come up for the host (%d)\n", PROG, cfg.port, rc);
        return 1;
    }
    if (const int rc = host.enumerate(); rc != hostside::OK) {
        fprintf(stderr, "%s: enumeration behind port %d failed (%d)\n", PROG, cfg.port, rc);
        return 1;
    }
    std::vector<const hostside::function_s *> pfs;
    for (const hostside::function_s &f : host.functions()) {
        // VFs are left out, and so are functions whose first BAR is not BAR 0, because the page
        // address is taken from bars[0] below. Positions for -f count the functions that remain.
        if (f.deviceid == PCIEHDEVICE_ETH_PF_ID && !f.vf && !f.bars.empty() &&
            f.bars[0].index == 0) {
            pfs.push_back(&f);
        }
    }
    if (opts.list) {
        for (size_t i = 0; i < pfs.size(); i++) {
            // Splits the 16-bit id into bus, device and function: 0x0308 prints as 03:01.0.
            printf("%zu %02x:%02x.%x bar0 0x%" PRIx64 "\n", i, pfs[i]->bdf >> 8,
                   (pfs[i]->bdf >> 3) & 0x1f, pfs[i]->bdf & 7, pfs[i]->bars[0].addr);
        }
        // When commands follow --list, the run goes on and carries them out on the chosen
        // function.
        if (first >= argc) {
            return 0;
        }
    }
    const uint64_t pos = opts.position.value_or(0);
    if (pos >= pfs.size()) {
        fprintf(stderr, "%s: no Ethernet PF there (%zu found)\n", PROG, pfs.size());
        return 1;
    }
    hostsim::devcmd_client client(hostsim::bar_page{&host, pfs[pos]->bars[0].addr},
                                  hostsim::poll(std::chrono::milliseconds(opts.timeout_ms)));
    // bar2 stays 0 unless the loop below finds a BAR with index 2, and function_of() takes 0 to
    // mean that there is none.
    target_s t{&client, &host, 0, hostsim::lif_base_of_bdf(cfg.port, pfs[pos]->bdf)};
    for (const hostside::bar_s &bar : pfs[pos]->bars) {
        if (bar.index == 2) {
            t.bar2 = bar.addr;
        }
    }
    return run_commands(t, argc, argv, first, opts);
}

}    // namespace

int
main (int argc, char **argv)
{
    sdk::lib::logger::quiet_traces();
    options_s opts;
    if (int rc = parse_options(argc, argv, &opts)) {
        return rc;
    }
    const int first = optind;
    // The whole command line is checked before the card or the port is touched, so a mistake in
    // the last command stops the first one too.
    if (int rc = check_commands(argc, argv, first, opts.crypto)) {
        return rc;
    }
    // The bus path finds its page by enumeration and needs neither the partition file nor the
    // search of the card's memory.
    if (opts.bus_port) {
        return run_over_bus(opts, argc, argv, first);
    }
    cardsim::card *card = cardsim::card::instance();
    if (card == nullptr) {
        fprintf(stderr, "%s: no simulated card\n", PROG);
        return 1;
    }
    const std::string partition = opts.partition.empty() ? default_partition() : opts.partition;
    sdk::platform::utils::mpartition *mpart = nullptr;
    // The factory can fail in two ways, by throwing and by returning null; both end the run with
    // status 1.
    try {
        mpart = sdk::platform::utils::mpartition::factory(partition.c_str());
    } catch (const std::exception &e) {
        fprintf(stderr, "%s: bad partition file %s: %s\n", PROG, partition.c_str(), e.what());
        return 1;
    }
    if (mpart == nullptr) {
        fprintf(stderr, "%s: no partition in %s\n", PROG, partition.c_str());
        return 1;
    }
    // The signature alone decides which kind of function is listed and chosen, so -f counts crypto
    // pages when -c is given.
    const std::vector<hostsim::devcmd_page> pages = hostsim::find_pages(
        *card, *mpart, opts.crypto ? VOCRY_DEV_INFO_SIGNATURE : VORTA_DEV_INFO_SIGNATURE);
    if (opts.list) {
        for (size_t i = 0; i < pages.size(); i++) {
            printf("%zu 0x%" PRIx64 "\n", i, pages[i].card_addr);
        }
        if (first >= argc) {
            return 0;
        }
    }
    const std::optional<hostsim::devcmd_page> page = choose_page(pages, opts);
    if (!page) {
        fprintf(stderr, "%s: no device page there (%zu found)\n", PROG, pages.size());
        return 1;
    }
    hostsim::devcmd_client client(*page, hostsim::poll(std::chrono::milliseconds(opts.timeout_ms)));
    // No host and no BAR 2: this run works on the card image directly. The LIF base is looked up
    // by the chosen page's address, so with -v it is the VF's own.
    const target_s t{&client, nullptr, 0, hostsim::lif_base_of_page(page->card_addr)};
    return run_commands(t, argc, argv, first, opts);
}
