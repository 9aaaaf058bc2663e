// cardsim: create, reset and look into the simulated card.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/stderr_trace.hpp"

namespace {

// Both usage() and help() print this one text, so a new command needs its line here as well as its
// branch or table entry in main, and a new board setting its line here and its row in
// BOARD_SETTINGS.
const char *USAGE =
    "usage: cardsim <command> [arguments]\n"
    "  --help, -h                         print this text\n"
    "  create [--mem SIZE] [--span SIZE]  make a new, empty card image\n"
    "  reset                              zero registers and memory; the board stays\n"
    "  info                               print the card's settings and state\n"
    "  peek ADDR [WORDS]                  read 32-bit registers or memory words\n"
    "  poke ADDR VALUE [VALUE...]         write 32-bit words from ADDR on\n"
    "  board                              print the board state\n"
    "  board platform hw|haps|zebu|sim    set the platform the board reports\n"
    "  board cpld-id ID                   set the CPLD id\n"
    "  board slot ID|none                 set the CPLD slot id\n"
    "  board fru FILE|none                load the FRU EEPROM (at most 512 bytes)\n"
    "  board emmc SIZE                    set the eMMC size\n"
    "  board alom yes|no                  set whether the ALOM adapter is present\n"
    "  board cpld-reg REG VALUE|fail      set a CPLD register or make its reads fail\n"
    "  board asic-type TYPE               set the chip type of the chip-id register (0-15)\n"
    "  board asic-rev REV                 set the chip revision of it (0-255)\n"
    "  board intr-count COUNT             set the number of interrupts of the platform\n"
    "SIZE takes a K, M or G suffix; the image is CARDSIM_IMAGE or\n"
    "cardsim.img in TMPDIR.\n";

// A command line that cannot run: the usage as the error, exit 2.
int
usage (void)
{
    fputs(USAGE, stderr);
    return 2;
}

// Asked for: the usage as the output, exit 0.
int
help (void)
{
    fputs(USAGE, stdout);
    return 0;
}

// A number in any base strtoull accepts, with an optional K, M or G suffix.
bool
parse_number (const char *text, uint64_t &out, bool allow_suffix)
{
    // strtoull accepts a leading minus and wraps the value to a huge unsigned one, so a minus is
    // refused here. On each refusal out stays untouched, so a caller's default or old value
    // survives.
    if (text == nullptr || *text == '\0' || *text == '-') {
        return false;
    }
    char *end = nullptr;
    // strtoull reports overflow through errno but does not clear it on success, so a stale value
    // would look like a failure.
    errno = 0;
    // Base 0 goes by the prefix: 0x10 is 16, 010 is 8 and 10 is ten.
    uint64_t v = strtoull(text, &end, 0);
    if (errno != 0 || end == text) {
        return false;
    }
    unsigned shift = 0;
    if (allow_suffix && *end) {
        // Setting bit 0x20 folds an ASCII capital to lower case, so K and k both give a shift of
        // 10.
        switch (*end | 0x20) {
        case 'k': shift = 10; break;
        case 'm': shift = 20; break;
        case 'g': shift = 30; break;
        default: return false;
        }
        end++;
    }
    // Text left after the number and its one suffix is refused, so 4KB fails where 4K gives 4096.
    // The second test keeps the shift from losing high bits: with G, v may be at most 2^34 - 1.
    if (*end != '\0' || (shift && v > (UINT64_MAX >> shift))) {
        return false;
    }
    out = v << shift;
    return true;
}

// Commands return this result directly as their exit status: 1 for a command that failed, against
// the 2 of usage() for one that was written wrongly.
int
fail (const std::string &msg)
{
    fprintf(stderr, "cardsim: %s\n", msg.c_str());
    return 1;
}

// A null result means failure, and the callers then report err. A card that did open is handed to
// card::close by the command that opened it.
cardsim::card *
open_card (std::string &err)
{
    return cardsim::card::open(cardsim::card::image_path(), err);
}

// Takes the words after the command name as pairs of option and size. An option that is not given
// keeps the default of create_params_s, and of a repeated one the last counts.
int
cmd_create (int argc, char **argv)
{
    cardsim::create_params_s p;
    for (int i = 0; i < argc; i += 2) {
        uint64_t *dst = nullptr;
        if (strcmp(argv[i], "--mem") == 0) {
            dst = &p.phys_mem_size;
        } else if (strcmp(argv[i], "--span") == 0) {
            dst = &p.phys_span;
        } else {
            return usage();
        }
        // A trailing option without its size fails the first test and is reported like an
        // unreadable size. With --mem 64M, phys_mem_size becomes 67108864.
        if (i + 1 >= argc || !parse_number(argv[i + 1], *dst, true)) {
            return fail(std::string("bad size for ") + argv[i]);
        }
    }
    std::string path = cardsim::card::image_path(), err;
    if (!cardsim::card::create(path, p, err)) {
        return fail(err);
    }
    printf("created card image %s\n", path.c_str());
    return 0;
}

int
cmd_reset (void)
{
    std::string err;
    cardsim::card *c = open_card(err);
    // Both failures leave through the same report of err; the order of the tests keeps reset from
    // being called on a null card.
    if (c == nullptr || !c->reset(err)) {
        return fail(err);
    }
    printf("card image %s reset\n", c->path().c_str());
    cardsim::card::close(c);
    return 0;
}

int
cmd_info (void)
{
    std::string err;
    cardsim::card *c = open_card(err);
    if (c == nullptr) {
        return fail(err);
    }
    // h is a reference obtained from the open card, so the card is closed only after the last line
    // that uses h.
    const cardsim::image_header_s &h = c->header();
    printf("image:            %s\n", c->path().c_str());
    // The shift by 20 gives whole MiB, rounded down: 0x180000 bytes show as 1 MiB, which is why
    // the exact hex value stands beside it.
    printf("address span:     0x%" PRIx64 " (%" PRIu64 " MiB)\n", h.phys_span, h.phys_span >> 20);
    printf("board memory:     0x%" PRIx64 " (%" PRIu64 " MiB)\n", h.phys_mem_size,
           h.phys_mem_size >> 20);
    printf("card memory base: 0x%" PRIx64 "\n", cardsim::HBM_BASE_ADDR);
    printf("sections:         %u (%" PRIu64 " of %" PRIu64 " bytes used)\n", h.nsections,
           h.sections_used, h.sections_size);
    for (uint32_t i = 0; i < h.nsections; i++) {
        printf("  %-32s %" PRIu64 " bytes\n", h.sections[i].name, h.sections[i].size);
    }
    printf("locks:            %u\n", h.nlocks);
    for (uint32_t i = 0; i < h.nlocks; i++) {
        printf("  %s\n", h.locks[i].name);
    }
    cardsim::card::close(c);
    return 0;
}

int
cmd_peek (int argc, char **argv)
{
    // Without WORDS a single word is read.
    uint64_t addr = 0, words = 1;
    if (argc < 1 || argc > 2) {
        return usage();
    }
    // The limit is checked before the buffer is sized, so a mistyped count cannot ask for a huge
    // allocation, and the later cast to 32 bits loses nothing.
    if (!parse_number(argv[0], addr, false) ||
        (argc == 2 && (!parse_number(argv[1], words, false) || words == 0 || words > 4096))) {
        return fail("bad address or word count (1 to 4096 words)");
    }
    std::vector<uint32_t> buf(words);
    // The whole range is read in one call before the first line is printed, so a refused range
    // gives an error and no partial listing.
    if (sdk::lib::pal_reg_rd32w(addr, buf.data(), static_cast<uint32_t>(words)) !=
        sdk::lib::PAL_RET_OK) {
        return fail("address out of range or not 4-byte aligned");
    }
    for (uint64_t i = 0; i < words; i++) {
        // Each word is 4 bytes further on: peek 0x1000 3 lists 0x0000001000, 0x0000001004 and
        // 0x0000001008.
        printf("0x%010" PRIx64 ": 0x%08x\n", addr + 4 * i, buf[i]);
    }
    return 0;
}

int
cmd_poke (int argc, char **argv)
{
    uint64_t addr = 0;
    if (argc < 2) {
        return usage();
    }
    if (!parse_number(argv[0], addr, false)) {
        return fail(std::string("bad address ") + argv[0]);
    }
    // Every value is parsed before the single write below, so a bad value anywhere in the list
    // means that nothing is written.
    std::vector<uint32_t> buf;
    for (int i = 1; i < argc; i++) {
        uint64_t v = 0;
        // Without the range check 0x100000000 would be cut down to 0 by the cast.
        if (!parse_number(argv[i], v, false) || v > UINT32_MAX) {
            return fail(std::string("bad 32-bit value ") + argv[i]);
        }
        buf.push_back(static_cast<uint32_t>(v));
    }
    if (sdk::lib::pal_reg_wr32w(addr, buf.data(), static_cast<uint32_t>(buf.size())) !=
        sdk::lib::PAL_RET_OK) {
        return fail("address out of range, not 4-byte aligned or read-only");
    }
    printf("wrote %zu word%s at 0x%" PRIx64 "\n", buf.size(), buf.size() == 1 ? "" : "s", addr);
    return 0;
}

using sdk::lib::board_state_s;

// Used in both directions, by set_platform from word to value and by platform_name back, so that
// the words accepted and the words printed stay the same.
constexpr struct {
    const char *name;
    sdk::lib::pal_env_t env;
} PLATFORMS[] = {
    {"hw", sdk::lib::PAL_ENV_HW},
    {"haps", sdk::lib::PAL_ENV_HAPS},
    {"zebu", sdk::lib::PAL_ENV_ZEBU},
    {"sim", sdk::lib::PAL_ENV_SIM},
};

const char *
platform_name (int32_t env)
{
    for (const auto &p : PLATFORMS) {
        if (p.env == env) {
            return p.name;
        }
    }
    // A value that is not in the table is shown as sim too.
    return "sim";
}

// Returns 0 so that cmd_board can pass it on as the exit status.
int
print_board (const board_state_s &b)
{
    printf("platform:         %s\n", platform_name(b.env));
    printf("cpld id:          0x%x\n", b.cpld_id);
    if (b.slot_id == sdk::lib::CPLD_NO_SLOT) {
        printf("slot:             none\n");
    } else {
        printf("slot:             %d\n", b.slot_id);
    }
    printf("fru:              %u bytes\n", b.fru_size);
    printf("emmc:             0x%" PRIx64 " (%" PRIu64 " MiB)\n", b.emmc_size, b.emmc_size >> 20);
    printf("alom:             %s\n", b.alom_present ? "present" : "absent");
    // The type is the lowest field of chip_id and needs no shift; the masks here are the ones
    // set_asic_type and set_asic_rev write with.
    printf("asic type:        %u\n", b.chip_id & sdk::lib::CHIP_ID_TYPE_MASK);
    printf("asic rev:         %u\n",
           (b.chip_id >> sdk::lib::CHIP_ID_REV_SHIFT) & sdk::lib::CHIP_ID_REV_MASK);
    printf("interrupts:       %u\n", b.intr_count);
    // Only registers that differ from zero are listed. A negative entry is the mark set_cpld_reg
    // stores for a register whose reads fail.
    for (uint32_t r = 0; r < sdk::lib::BOARD_CPLD_REGS; r++) {
        if (b.cpld_regs[r] < 0) {
            printf("  cpld reg 0x%02x: read fails\n", r);
        } else if (b.cpld_regs[r]) {
            printf("  cpld reg 0x%02x: 0x%02x\n", r, b.cpld_regs[r]);
        }
    }
    return 0;
}

// Like the other setters in BOARD_SETTINGS, this gets the words after the setting's name, changes
// b only when they are valid, and returns 0 or the result of fail(). It does not check how many
// words there are; cmd_board has done that.
int
set_platform (board_state_s &b, char **argv)
{
    for (const auto &p : PLATFORMS) {
        if (strcmp(argv[0], p.name) == 0) {
            b.env = p.env;
            return 0;
        }
    }
    return fail(std::string("unknown platform ") + argv[0] + " (hw, haps, zebu or sim)");
}

int
set_cpld_id (board_state_s &b, char **argv)
{
    uint64_t v = 0;
    // cpld_id is signed, so a value above INT32_MAX would not fit it.
    if (!parse_number(argv[0], v, false) || v > INT32_MAX) {
        return fail(std::string("bad CPLD id ") + argv[0]);
    }
    b.cpld_id = static_cast<int32_t>(v);
    return 0;
}

int
set_slot (board_state_s &b, char **argv)
{
    uint64_t v = sdk::lib::CPLD_NO_SLOT;
    // The word none skips the parsing and leaves v at CPLD_NO_SLOT, the value print_board shows as
    // none. Numbers must fit 8 bits.
    if (strcmp(argv[0], "none") != 0 && (!parse_number(argv[0], v, false) || v > 0xFF)) {
        return fail(std::string("bad slot id ") + argv[0] + " (0 to 255 or none)");
    }
    b.slot_id = static_cast<int32_t>(v);
    return 0;
}

int
set_fru (board_state_s &b, char **argv)
{
    // The buffer starts as zeros and is later copied whole, so a short file leaves no tail of an
    // earlier, longer image behind. For none, n stays 0 and the stored image is cleared.
    uint8_t image[sdk::lib::BOARD_FRU_SIZE] = {};
    size_t n = 0;
    if (strcmp(argv[0], "none") != 0) {
        FILE *fp = fopen(argv[0], "rb");
        if (fp == nullptr) {
            return fail(std::string("cannot read ") + argv[0] + ": " + strerror(errno));
        }
        n = fread(image, 1, sizeof(image), fp);
        // fread stops at the buffer's size and cannot tell a file that just fits from a longer
        // one. Reading one more byte can: it meets the end after 512 bytes, but not in a file of
        // 513.
        bool too_big = fgetc(fp) != EOF;
        fclose(fp);
        if (n == 0 || too_big) {
            return fail(std::string("FRU image ") + argv[0] + " must hold 1 to 512 bytes");
        }
    }
    // The board is changed only here, after the file has passed its checks, so a refused file
    // leaves the old image and size in place.
    memcpy(b.fru, image, sizeof(image));
    b.fru_size = static_cast<uint32_t>(n);
    return 0;
}

int
set_emmc (board_state_s &b, char **argv)
{
    // The number goes straight into the board state, which is fine because parse_number writes its
    // output only on success.
    if (!parse_number(argv[0], b.emmc_size, true)) {
        return fail(std::string("bad eMMC size ") + argv[0]);
    }
    return 0;
}

int
set_alom (board_state_s &b, char **argv)
{
    bool yes = strcmp(argv[0], "yes") == 0;
    // Only the exact lower-case words count; anything else is an error and is not taken as no.
    if (!yes && strcmp(argv[0], "no") != 0) {
        return fail(std::string("bad ALOM presence ") + argv[0] + " (yes or no)");
    }
    b.alom_present = yes;
    return 0;
}

int
set_cpld_reg (board_state_s &b, char **argv)
{
    uint64_t reg = 0, v = 0;
    // The id register is refused because the id has a field of its own, cpld_id, set by
    // set_cpld_id.
    if (!parse_number(argv[0], reg, false) || reg >= sdk::lib::BOARD_CPLD_REGS ||
        reg == sdk::lib::CPLD_REG_ID) {
        return fail(std::string("bad CPLD register ") + argv[0] +
                    " (0 to 255; the id register is set with cpld-id)");
    }
    if (strcmp(argv[1], "fail") == 0) {
        // Valid contents are 0 to 0xFF, so -1 cannot be mistaken for one; the entries are signed
        // and wider than 8 bits for this.
        b.cpld_regs[reg] = -1;
    } else if (parse_number(argv[1], v, false) && v <= 0xFF) {
        b.cpld_regs[reg] = static_cast<int16_t>(v);
    } else {
        return fail(std::string("bad 8-bit value ") + argv[1]);
    }
    return 0;
}

// The chip-id register's two fields, each set on its own.
int
set_chip_id_field (board_state_s &b, const char *text, const char *what, uint32_t mask,
                   unsigned shift)
{
    uint64_t v = 0;
    // The mask is not yet shifted here, so it is also the largest value the field can hold.
    if (!parse_number(text, v, false) || v > mask) {
        return fail(std::string("bad ") + what + " " + text + " (0 to " +
                    std::to_string(mask) + ")");
    }
    // Clears the field, then puts the new value in, leaving the other bits alone. For example,
    // with mask 0xFF and shift 4, setting 0x45 in 0x123 first leaves 0x003 and then gives 0x453.
    b.chip_id = (b.chip_id & ~(mask << shift)) | static_cast<uint32_t>(v << shift);
    return 0;
}

int
set_asic_type (board_state_s &b, char **argv)
{
    return set_chip_id_field(b, argv[0], "ASIC type", sdk::lib::CHIP_ID_TYPE_MASK, 0);
}

int
set_asic_rev (board_state_s &b, char **argv)
{
    return set_chip_id_field(b, argv[0], "ASIC revision", sdk::lib::CHIP_ID_REV_MASK,
                             sdk::lib::CHIP_ID_REV_SHIFT);
}

int
set_intr_count (board_state_s &b, char **argv)
{
    // Both ends are allowed: 0 and 4096 pass, 4097 does not.
    uint64_t v = 0;
    // The chip's interrupt register file holds 4096.
    if (!parse_number(argv[0], v, false) || v > 4096) {
        return fail(std::string("bad interrupt count ") + argv[0]);
    }
    b.intr_count = static_cast<uint32_t>(v);
    return 0;
}

// The setters index argv unchecked, so nargs must be the number of words each one reads, without
// the setting's name: 2 for cpld-reg, which uses argv[0] and argv[1].
constexpr struct {
    const char *name;
    int nargs;
    int (*set)(board_state_s &b, char **argv);
} BOARD_SETTINGS[] = {
    {"platform", 1, set_platform}, {"cpld-id", 1, set_cpld_id}, {"slot", 1, set_slot},
    {"fru", 1, set_fru},           {"emmc", 1, set_emmc},       {"alom", 1, set_alom},
    {"cpld-reg", 2, set_cpld_reg}, {"asic-type", 1, set_asic_type},
    {"asic-rev", 1, set_asic_rev}, {"intr-count", 1, set_intr_count},
};

int
cmd_board (int argc, char **argv)
{
    // The setters write through this pointer into the board state itself; there is no separate
    // step that saves it.
    board_state_s *b = sdk::lib::pal_board_state();
    if (b == nullptr) {
        return fail("the card has no room for the board state");
    }
    if (argc == 0) {
        return print_board(*b);
    }
    for (const auto &s : BOARD_SETTINGS) {
        if (strcmp(argv[0], s.name) == 0) {
            // argc still counts the setting's name, so board cpld-reg needs 3 words here.
            if (argc != 1 + s.nargs) {
                return usage();
            }
            // A setter that fails has already printed its reason, so only success adds a line.
            int rc = s.set(*b, argv + 1);
            if (rc == 0) {
                printf("board %s set\n", s.name);
            }
            return rc;
        }
    }
    return usage();
}

}    // namespace

int
main (int argc, char **argv)
{
    // Comes before any command is chosen, so that it is in effect for all the library calls that
    // follow.
    sdk::lib::logger::quiet_traces();
    if (argc < 2) {
        return usage();
    }
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h") {
        return help();
    }
    if (cmd == "create") {
        return cmd_create(argc - 2, argv + 2);
    }
    // With extra words, reset and info match nothing below either and end at the final usage(),
    // with exit status 2.
    if (argc == 2 && cmd == "reset") {
        return cmd_reset();
    }
    if (argc == 2 && cmd == "info") {
        return cmd_info();
    }
    // peek, poke and board go through the platform access layer, which needs
    // an image: open it first so that a missing one is an error, not a new
    // card.
    constexpr struct {
        const char *name;
        int (*run)(int argc, char **argv);
    } PAL_COMMANDS[] = {{"peek", cmd_peek}, {"poke", cmd_poke}, {"board", cmd_board}};
    for (const auto &pc : PAL_COMMANDS) {
        if (cmd == pc.name) {
            std::string err;
            cardsim::card *c = open_card(err);
            if (c == nullptr) {
                return fail(err);
            }
            // This open only proves that the image is there; the command then reaches the card
            // through the platform access layer on its own.
            cardsim::card::close(c);
            return pc.run(argc - 2, argv + 2);
        }
    }
    return usage();
}
