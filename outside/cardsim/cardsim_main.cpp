// cardsim: create, reset and look into the simulated card.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

const char *USAGE =
    "usage: cardsim <command> [arguments]\n"
    "  create [--mem SIZE] [--span SIZE]  make a new, empty card image\n"
    "  reset                              zero every register and memory byte\n"
    "  info                               print the card's settings and state\n"
    "  peek ADDR [WORDS]                  read 32-bit registers or memory words\n"
    "  poke ADDR VALUE [VALUE...]         write 32-bit words from ADDR on\n"
    "SIZE takes a K, M or G suffix; the image is CARDSIM_IMAGE or\n"
    "cardsim.img in TMPDIR.\n";

int
usage (void)
{
    fputs(USAGE, stderr);
    return 2;
}

// A number in any base strtoull accepts, with an optional K, M or G suffix.
bool
parse_number (const char *text, uint64_t &out, bool allow_suffix)
{
    if (text == nullptr || *text == '\0' || *text == '-') {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    uint64_t v = strtoull(text, &end, 0);
    if (errno != 0 || end == text) {
        return false;
    }
    unsigned shift = 0;
    if (allow_suffix && *end) {
        switch (*end | 0x20) {
        case 'k': shift = 10; break;
        case 'm': shift = 20; break;
        case 'g': shift = 30; break;
        default: return false;
        }
        end++;
    }
    if (*end != '\0' || (shift && v > (UINT64_MAX >> shift))) {
        return false;
    }
    out = v << shift;
    return true;
}

int
fail (const std::string &msg)
{
    fprintf(stderr, "cardsim: %s\n", msg.c_str());
    return 1;
}

cardsim::card *
open_card (std::string &err)
{
    return cardsim::card::open(cardsim::card::image_path(), err);
}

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
    const cardsim::image_header_s &h = c->header();
    printf("image:            %s\n", c->path().c_str());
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
    uint64_t addr = 0, words = 1;
    if (argc < 1 || argc > 2) {
        return usage();
    }
    if (!parse_number(argv[0], addr, false) ||
        (argc == 2 && (!parse_number(argv[1], words, false) || words == 0 || words > 4096))) {
        return fail("bad address or word count (1 to 4096 words)");
    }
    std::vector<uint32_t> buf(words);
    if (sdk::lib::pal_reg_rd32w(addr, buf.data(), static_cast<uint32_t>(words)) !=
        sdk::lib::PAL_RET_OK) {
        return fail("address out of range or not 4-byte aligned");
    }
    for (uint64_t i = 0; i < words; i++) {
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
    std::vector<uint32_t> buf;
    for (int i = 1; i < argc; i++) {
        uint64_t v = 0;
        if (!parse_number(argv[i], v, false) || v > UINT32_MAX) {
            return fail(std::string("bad 32-bit value ") + argv[i]);
        }
        buf.push_back(static_cast<uint32_t>(v));
    }
    if (sdk::lib::pal_reg_wr32w(addr, buf.data(), static_cast<uint32_t>(buf.size())) !=
        sdk::lib::PAL_RET_OK) {
        return fail("address out of range or not 4-byte aligned");
    }
    printf("wrote %zu word%s at 0x%" PRIx64 "\n", buf.size(), buf.size() == 1 ? "" : "s", addr);
    return 0;
}

}    // namespace

int
main (int argc, char **argv)
{
    if (argc < 2) {
        return usage();
    }
    std::string cmd = argv[1];
    if (cmd == "create") {
        return cmd_create(argc - 2, argv + 2);
    }
    if (argc == 2 && cmd == "reset") {
        return cmd_reset();
    }
    if (argc == 2 && cmd == "info") {
        return cmd_info();
    }
    // peek and poke go through the platform access layer, which needs an
    // image: open it first so that a missing one is an error, not a new card.
    if (cmd == "peek" || cmd == "poke") {
        std::string err;
        cardsim::card *c = open_card(err);
        if (c == nullptr) {
            return fail(err);
        }
        cardsim::card::close(c);
        return cmd == "peek" ? cmd_peek(argc - 2, argv + 2) : cmd_poke(argc - 2, argv + 2);
    }
    return usage();
}
