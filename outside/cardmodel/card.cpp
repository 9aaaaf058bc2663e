#include "cardsim/card.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cardsim {

namespace {

constexpr char MAGIC[8] = {'C', 'A', 'R', 'D', 'S', 'I', 'M', '1'};
// Raised whenever a section's record changes its layout (2: the board's
// chip id and interrupt count; 3: host memory's pages on page boundaries).
constexpr uint32_t VERSION = 3;
constexpr uint64_t HEADER_AREA = 0x10000;    // 64 KiB
static_assert(sizeof(image_header_s) <= HEADER_AREA);

uint64_t
sections_offset (void)
{
    return HEADER_AREA;
}

uint64_t
phys_offset (const image_header_s &h)
{
    return HEADER_AREA + h.sections_size;
}

// Sections take whole pages, so that each can be cleared on its own.
uint64_t
page_round (uint64_t size)
{
    return (size + 4095) & ~4095ull;
}

std::string
errno_text (const char *what, const std::string &path)
{
    return std::string(what) + " " + path + ": " + strerror(errno);
}

void
init_robust_mutex (pthread_mutex_t *m)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
}

// Takes a robust mutex; a holder that died leaves it consistent again.
bool
lock_robust (pthread_mutex_t *m)
{
    int rc = pthread_mutex_lock(m);
    if (rc == EOWNERDEAD) {
        rc = pthread_mutex_consistent(m);
    }
    return rc == 0;
}

// Lays out a new image in the file behind fd, which the caller holds
// exclusively.
bool
format_image (int fd, const std::string &path, const create_params_s &p,
              std::string &err)
{
    if (p.phys_span == 0 || p.phys_span % 4096 || p.sections_size % 4096) {
        err = "physical span and sections size must be non-zero multiples of 4096";
        return false;
    }
    uint64_t total = HEADER_AREA + p.sections_size + p.phys_span;
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(total)) != 0) {
        err = errno_text("cannot size image", path);
        return false;
    }
    void *m = mmap(nullptr, HEADER_AREA, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        err = errno_text("cannot map image", path);
        return false;
    }
    auto *h = static_cast<image_header_s *>(m);
    memset(h, 0, sizeof(*h));
    h->version = VERSION;
    h->phys_span = p.phys_span;
    h->phys_mem_size = p.phys_mem_size;
    h->sections_size = p.sections_size;
    init_robust_mutex(&h->mutex);
    // The magic goes in last: an image without it is not a card.
    memcpy(h->magic, MAGIC, sizeof(MAGIC));
    munmap(m, HEADER_AREA);
    return true;
}

// A card image that an older or newer build laid out, whose sections no
// longer fit this build's records; its sizes go to params, so that the new
// image keeps them.
bool
other_version (int fd, create_params_s *params)
{
    image_header_s head;
    if (pread(fd, &head, sizeof(head), 0) != static_cast<ssize_t>(sizeof(head)) ||
        memcmp(head.magic, MAGIC, sizeof(MAGIC)) != 0 || head.version == VERSION) {
        return false;
    }
    *params = {.phys_span = head.phys_span, .phys_mem_size = head.phys_mem_size,
               .sections_size = head.sections_size};
    return true;
}

bool
valid_header (const image_header_s &h, uint64_t file_size)
{
    return memcmp(h.magic, MAGIC, sizeof(MAGIC)) == 0 && h.version == VERSION &&
           file_size == HEADER_AREA + h.sections_size + h.phys_span;
}

}    // namespace

std::string
card::image_path (void)
{
    if (const char *p = getenv("CARDSIM_IMAGE"); p && *p) {
        return p;
    }
    const char *tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/cardsim.img";
}

bool
card::create (const std::string &path, const create_params_s &params, std::string &err)
{
    // A process that still maps an old image keeps it; new ones see this.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        err = errno_text("cannot replace image", path);
        return false;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
        err = errno_text("cannot create image", path);
        return false;
    }
    flock(fd, LOCK_EX);
    bool ok = format_image(fd, path, params, err);
    flock(fd, LOCK_UN);
    ::close(fd);
    if (!ok) {
        unlink(path.c_str());
    }
    return ok;
}

bool
card::map (int fd, std::string &err)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        err = errno_text("cannot stat image", path_);
        return false;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size < HEADER_AREA) {
        err = path_ + " is not a card image";
        return false;
    }
    void *m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd, 0);
    if (m == MAP_FAILED) {
        err = errno_text("cannot map image", path_);
        return false;
    }
    auto *h = static_cast<image_header_s *>(m);
    if (!valid_header(*h, size)) {
        munmap(m, size);
        err = path_ + " is not a card image";
        return false;
    }
    hdr_ = h;
    mapped_len_ = size;
    sections_ = static_cast<uint8_t *>(m) + sections_offset();
    phys_ = static_cast<uint8_t *>(m) + phys_offset(*h);
    return true;
}

card *
card::open (const std::string &path, std::string &err)
{
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) {
        err = errno_text("cannot open image", path);
        return nullptr;
    }
    // Waits for a creator that is still laying the image out.
    flock(fd, LOCK_SH);
    auto *c = new card();
    c->path_ = path;
    bool ok = c->map(fd, err);
    // The mapping keeps the open file alive, and with it any flock on it:
    // release the lock explicitly.
    flock(fd, LOCK_UN);
    ::close(fd);
    if (!ok) {
        delete c;
        return nullptr;
    }
    return c;
}

void
card::close (card *c)
{
    if (c) {
        munmap(c->hdr_, c->mapped_len_);
        delete c;
    }
}

namespace {

// The image of CARDSIM_IMAGE mapped, made first when it is missing or
// another build's layout.
card *
map_own_image (void)
{
    std::string path = card::image_path(), err;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
        fprintf(stderr, "cardsim: %s\n", errno_text("cannot open image", path).c_str());
        return nullptr;
    }
    flock(fd, LOCK_EX);
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    create_params_s params;
    if (ok && (st.st_size == 0 || other_version(fd, &params))) {
        ok = format_image(fd, path, params, err);
    }
    flock(fd, LOCK_UN);
    ::close(fd);
    card *c = ok ? card::open(path, err) : nullptr;
    if (c == nullptr) {
        fprintf(stderr, "cardsim: %s\n", err.c_str());
    }
    return c;
}

}    // namespace

card *
card::instance (void)
{
    // Made on the first call; every later one (one per access to card
    // memory) only checks the guard of the static, where std::call_once
    // would set its thread-local callable and go through pthread_once.
    static card *const inst = map_own_image();
    return inst;
}

bool
card::reset (std::string &err)
{
    // Everything behind the header is cleared but the board section: a
    // reset stands for the chip's, which leaves the board as it was set up.
    uint64_t keep_from = sections_offset(), keep_to = keep_from;
    if (!lock_robust(&hdr_->mutex)) {
        err = "cannot lock the section directory of " + path_;
        return false;
    }
    for (uint32_t i = 0; i < hdr_->nsections; i++) {
        const section_s &s = hdr_->sections[i];
        if (strcmp(s.name, BOARD_SECTION) == 0) {
            keep_from += s.offset;
            keep_to = keep_from + page_round(s.size);
        }
    }
    pthread_mutex_unlock(&hdr_->mutex);

    int fd = ::open(path_.c_str(), O_RDWR);
    if (fd < 0) {
        err = errno_text("cannot open image", path_);
        return false;
    }
    const struct {
        uint64_t from, to;
    } cleared[] = {{sections_offset(), keep_from}, {keep_to, mapped_len_}};
    int rc = 0;
    for (const auto &r : cleared) {
        if (rc == 0 && r.from < r.to) {
            rc = fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                           static_cast<off_t>(r.from), static_cast<off_t>(r.to - r.from));
        }
    }
    if (rc != 0) {
        err = errno_text("cannot clear image", path_);
    }
    ::close(fd);
    return rc == 0;
}

uint8_t *
card::phys (uint64_t addr, uint64_t len) const
{
    if (addr > hdr_->phys_span || len > hdr_->phys_span - addr) {
        return nullptr;
    }
    return phys_ + addr;
}

void *
card::section (const char *name, uint64_t size)
{
    if (name == nullptr || strlen(name) >= NAME_MAX_LEN || size == 0) {
        return nullptr;
    }
    if (!lock_robust(&hdr_->mutex)) {
        return nullptr;
    }
    void *result = nullptr;
    uint32_t i;
    for (i = 0; i < hdr_->nsections; i++) {
        if (strcmp(hdr_->sections[i].name, name) == 0) {
            break;
        }
    }
    if (i < hdr_->nsections) {
        if (hdr_->sections[i].size == size) {
            result = sections_ + hdr_->sections[i].offset;
        }
    } else {
        uint64_t aligned = page_round(size);
        if (i < MAX_SECTIONS && aligned <= hdr_->sections_size - hdr_->sections_used) {
            section_s &s = hdr_->sections[i];
            snprintf(s.name, sizeof(s.name), "%s", name);
            s.offset = hdr_->sections_used;
            s.size = size;
            hdr_->sections_used += aligned;
            hdr_->nsections++;
            result = sections_ + s.offset;
        }
    }
    pthread_mutex_unlock(&hdr_->mutex);
    return result;
}

int
card::lock_find (const char *name)
{
    if (name == nullptr || strlen(name) >= NAME_MAX_LEN || !lock_robust(&hdr_->mutex)) {
        return -1;
    }
    int id = -1;
    for (uint32_t i = 0; i < hdr_->nlocks; i++) {
        if (strcmp(hdr_->locks[i].name, name) == 0) {
            id = static_cast<int>(i);
            break;
        }
    }
    if (id < 0 && hdr_->nlocks < MAX_LOCKS) {
        lock_s &l = hdr_->locks[hdr_->nlocks];
        snprintf(l.name, sizeof(l.name), "%s", name);
        init_robust_mutex(&l.mutex);
        id = static_cast<int>(hdr_->nlocks++);
    }
    pthread_mutex_unlock(&hdr_->mutex);
    return id;
}

bool
card::lock (int id)
{
    if (id < 0 || static_cast<uint32_t>(id) >= hdr_->nlocks) {
        return false;
    }
    return lock_robust(&hdr_->locks[id].mutex);
}

bool
card::unlock (int id)
{
    if (id < 0 || static_cast<uint32_t>(id) >= hdr_->nlocks) {
        return false;
    }
    return pthread_mutex_unlock(&hdr_->locks[id].mutex) == 0;
}

}    // namespace cardsim
