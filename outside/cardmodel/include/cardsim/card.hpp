// The simulated card: registers and card memory as one sparse image in a
// file that every process maps, so that all processes see one chip.
//
// The image holds a header (a directory of named sections, named
// cross-process locks), the sections (the board settings and the state that
// stand-ins keep on the card's behalf, outside the physical address space)
// and then the physical address space itself, byte for byte. Pages never
// written read as zero.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/platform.hpp"

namespace cardsim {

// Card memory (HBM) starts here in the physical address space.
constexpr uint64_t HBM_BASE_ADDR = sdk::platform::HBM_BASE_ADDR;

// Defaults of a new image.
constexpr uint64_t DEFAULT_PHYS_SPAN = 0x1800000000ull;    // 96 GiB of addresses
constexpr uint64_t DEFAULT_PHYS_MEM_SIZE = 0x200000000ull; // 8 GiB board memory
constexpr uint64_t DEFAULT_SECTIONS_SIZE = 0x40000000ull;  // 1 GiB for stand-ins

constexpr size_t NAME_MAX_LEN = 48;
constexpr size_t MAX_SECTIONS = 64;
constexpr size_t MAX_LOCKS = 64;

// The section of the board settings, which a reset keeps.
constexpr char BOARD_SECTION[] = "board";

struct create_params_s {
    uint64_t phys_span = DEFAULT_PHYS_SPAN;
    uint64_t phys_mem_size = DEFAULT_PHYS_MEM_SIZE;
    uint64_t sections_size = DEFAULT_SECTIONS_SIZE;
};

struct section_s {
    char name[NAME_MAX_LEN];
    uint64_t offset;    // from the start of the sections area
    uint64_t size;
};

struct lock_s {
    char name[NAME_MAX_LEN];
    pthread_mutex_t mutex;
};

struct image_header_s {
    char magic[8];
    uint32_t version;
    uint32_t reserved;
    uint64_t phys_span;
    uint64_t phys_mem_size;
    uint64_t sections_size;
    uint64_t sections_used;
    pthread_mutex_t mutex;    // guards the section directory and lock table
    uint32_t nsections;
    uint32_t nlocks;
    section_s sections[MAX_SECTIONS];
    lock_s locks[MAX_LOCKS];
};

class card {
public:
    // The path of the image: CARDSIM_IMAGE, else "cardsim.img" in TMPDIR
    // (or /tmp).
    static std::string image_path(void);

    // Creates a new, empty image at the path, replacing any old one.
    // Returns false with the reason in err.
    static bool create(const std::string &path, const create_params_s &params,
                       std::string &err);

    // The process's card: maps the image, creating it with the defaults
    // when it does not exist or another build's layout left it. Null (and a
    // line on stderr) when the image cannot be made or is not a card image.
    static card *instance(void);

    // Maps an existing image; null with the reason in err.
    static card *open(const std::string &path, std::string &err);
    static void close(card *c);

    // Zeroes all registers, memory and sections but the board section.
    bool reset(std::string &err);

    // Pointer to [addr, addr + len) of the physical address space, or null
    // when the range does not lie inside it.
    uint8_t *phys(uint64_t addr, uint64_t len) const;

    // A named section of at least size bytes, zeroed when first made; the
    // same name gives the same bytes in every process. Null when the name
    // is too long, the size differs from an existing section's, or space
    // runs out.
    void *section(const char *name, uint64_t size);

    // Named cross-process locks. lock_find makes the lock on first use and
    // returns its slot, or -1 when the table is full or the name too long.
    int lock_find(const char *name);
    bool lock(int id);
    bool unlock(int id);

    const image_header_s &header(void) const { return *hdr_; }
    const std::string &path(void) const { return path_; }

private:
    card() = default;
    bool map(int fd, std::string &err);

    std::string path_;
    image_header_s *hdr_ = nullptr;
    uint8_t *sections_ = nullptr;
    uint8_t *phys_ = nullptr;
    uint64_t mapped_len_ = 0;
};

}    // namespace cardsim
