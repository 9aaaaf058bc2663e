// Regions: configuration, the shared memory and its ring.
//
// Each record gets its own chunks from one atomic add on the header's next
// serial; its owner fills them and clears the first chunk's busy flag last,
// with release ordering. A reader copies a record and then checks that its
// chunks still carry the record's first serial: a later record that reused
// them means the reader was overrun.
#include "sdk/lib/operd/region.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "sdk/assert.hpp"
#include "sdk/card_root.hpp"
#include "sdk/json_read.hpp"

namespace sdk::operd {

namespace {

// The first try does not wait, so ten tries sleep nine times, 0.9 ms in all.
constexpr int OPEN_TRIES = 10;
constexpr auto OPEN_STEP = std::chrono::microseconds(100);
// The counter is raised before the check, so ten waits of 250 ms pass, 2.5 s, before the assertion
// fails.
constexpr int INIT_TRIES = 11;
constexpr auto INIT_STEP = std::chrono::milliseconds(250);
constexpr auto BUSY_STEP = std::chrono::milliseconds(1);

// A path from the environment is taken as it stands, without the card root.
std::string
config_path (void)
{
    const char *env = getenv(OPERD_REGIONS_ENV);
    return env ? env : sdk::card_path(OPERD_REGIONS_FILE);
}

// Rounds up: 192 bytes take one chunk, 193 take two, and 0 bytes none.
size_t
chunks_for (size_t length)
{
    return (length + CHUNK_SIZE - 1) / CHUNK_SIZE;
}

// Gives atomic access to a plain field of the shared memory, so the layout structs need no atomic
// members.
template <typename T>
std::atomic_ref<T>
shared (T &field)
{
    return std::atomic_ref<T>(field);
}

}    // namespace

// The last try gives up without sleeping, so 1001 tries wait 1000 times; a value of 1 does not
// wait at all.
int reader_busy_tries = 1001;

std::string
operd_env_suffix (const std::string &name)
{
    const char *suffix = getenv(OPERD_SUFFIX_ENV);
    return suffix ? name + suffix : name;
}

// Settings are looked up under the plain name, before the suffix is added. Regions that differ
// only in suffix therefore share their settings but not their memory.
region::region(const std::string &name) : name_(name)
{
    load_config_(name);
    name_ = operd_env_suffix(name);
    open_shm_();
}

// Detaches this mapping only; the segment and its records stay for other processes and later
// users.
region::~region()
{
    if (region_) {
        shmdt(region_);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

region_ptr
region::create (const std::string &name)
{
    return std::make_shared<region>(name);
}

region_config_s
region_config (const std::string &path, const std::string &name)
{
    boost::property_tree::ptree tree;
    sdk::json_read(path, tree);
    auto found = tree.find(name);
    if (found == tree.not_found()) {
        return {};
    }
    // A missing key counts as 0, which disables the region. The limit is checked before the value
    // is narrowed to int; it also catches "-1", which stoul wraps to a huge number.
    const unsigned long count = std::stoul(found->second.get<std::string>("chunk-count", "0"));
    const int severity = std::stoi(found->second.get<std::string>("severity", "0"));
    if (count > static_cast<unsigned long>(CHUNK_COUNT_MAX)) {
        fprintf(stderr, "operd region %s: chunk count %lu above the limit of %d, disabled\n",
                name.c_str(), count, CHUNK_COUNT_MAX);
        return {};
    }
    return {static_cast<int>(count), severity};
}

// Without a file chunk_count_ stays 0, and with that the region stays disabled.
void
region::load_config_ (const std::string &name)
{
    const std::string path = config_path();
    if (!std::filesystem::exists(path)) {
        fprintf(stderr, "operd config file not found: %s\n", path.c_str());
        return;
    }
    const region_config_s config = region_config(path, name);
    chunk_count_ = config.chunk_count;
    severity_ = config.severity;
}

std::string
region::key_file_ (void) const
{
    return sdk::card_path(OPERD_RUN_DIR + name_);
}

// 32 chunks take 32 * 256 + 16 = 8208 bytes.
size_t
region::shm_size_ (void) const
{
    return static_cast<size_t>(chunk_count_) * sizeof(chunk_t) + sizeof(region_header_t);
}

// Sets the region up once: a region that is in use keeps its threshold and
// its records. The key file's lock keeps two first users apart.
void
region::create_shm_ (void)
{
    if (chunk_count_ == 0) {
        return;
    }
    const std::string path = key_file_();
    int fd = open(path.c_str(), O_CREAT | O_RDWR, 0666);
    if (fd < 0) {
        fprintf(stderr, "open %s failed: %s:%s:%d, %s\n", name_.c_str(), __FILE__, "create_shm_",
                __LINE__, strerror(errno));
        return;
    }
    flock(fd, LOCK_EX);
    // ftok needs an existing file, so the key file is created first. An existing segment is
    // returned as it is; a new one is zero-filled, which leaves initialised and next_serial at 0.
    int shmid = shmget(ftok(path.c_str(), 1), shm_size_(), IPC_CREAT | 0600);
    if (shmid == -1) {
        fprintf(stderr, "shmget %s failed: %s:%s:%d, %s\n", name_.c_str(), __FILE__,
                "create_shm_", __LINE__, strerror(errno));
    }
    SDK_ASSERT(shmid != -1);
    void *region = shmat(shmid, nullptr, 0);
    SDK_ASSERT(region != ((void *)-1));
    SDK_ASSERT(region != nullptr);
    auto *hdr = static_cast<region_header_t *>(region);
    if (!shared(hdr->initialised).load(std::memory_order_acquire)) {
        hdr->chunk_count = chunk_count_;
        hdr->severity = static_cast<uint8_t>(severity_);
        // A zero-filled chunk 0 must not pass for serial 0.
        auto *chunk0 = reinterpret_cast<chunk_t *>(hdr + 1);
        // With zeros here, a reader at serial 0 would find a matching serial and a clear busy flag
        // before the first writer had stamped the chunk. With -1 it waits.
        chunk0->serial = -1;
        chunk0->first_serial = -1;
        // Stored last, so that whoever loads it as set also sees the chunk count and the
        // threshold.
        shared(hdr->initialised).store(1, std::memory_order_release);
    }
    shmdt(region);
    // Closing the descriptor also releases the lock, by now with the header complete.
    close(fd);
}

void
region::open_shm_ (void)
{
    if (chunk_count_ == 0) {
        return;
    }
    create_shm_();
    const std::string path = key_file_();
    for (int tries = 0; tries < OPEN_TRIES && this->fd_ == -1; tries++) {
        if (tries) {
            std::this_thread::sleep_for(OPEN_STEP);
        }
        this->fd_ = open(path.c_str(), O_RDWR);
    }
    SDK_ASSERT(this->fd_ != -1);
    // No IPC_CREAT: the segment must exist by now, made by this process or another.
    int shmid = shmget(ftok(path.c_str(), 1), shm_size_(), 0600);
    if (shmid == -1) {
        fprintf(stderr, "shmget %s failed: %s:%s:%d, %s\n", name_.c_str(), __FILE__, "open_shm_",
                __LINE__, strerror(errno));
    }
    SDK_ASSERT(shmid != -1);
    void *addr = shmat(shmid, nullptr, 0);
    SDK_ASSERT(addr != ((void *)-1));
    this->region_ = static_cast<region_header_t *>(addr);
    int tries = 0;
    while (!shared(this->region_->initialised).load(std::memory_order_acquire)) {
        SDK_ASSERT(++tries < INIT_TRIES);
        std::this_thread::sleep_for(INIT_STEP);
    }
    // Serials map to chunks modulo this count, so processes with different counts would look for a
    // record in different places.
    SDK_ASSERT(this->region_->chunk_count == this->chunk_count_);
    // A new consumer sees only records reserved from here on; reset() takes it back to older ones.
    position_ = get_next_serial();
}

// The ring follows the header directly. With 32 chunks, serial 33 is in chunk 1. Needs an attached
// region, since a disabled one has a count of 0.
chunk_t *
region::raw_chunk (serial_t serial)
{
    auto *chunks = reinterpret_cast<chunk_t *>(region_ + 1);
    return &chunks[serial % chunk_count_];
}

// Tests the threshold in the shared header, not severity_, which only serves to initialise it. A
// threshold of 2 accepts severities 0 to 2.
bool
region::accepts_ (uint8_t severity) const
{
    return region_ != nullptr && shared(region_->severity).load(std::memory_order_relaxed) >= severity;
}

// The atomic add gives concurrent writers separate runs of serials: 3 chunks at next serial 10 get
// 10, 11 and 12, all with first serial 10. The new next serial is visible before the chunks are
// marked, so readers must cope with a chunk that still shows its earlier occupant.
serial_t
region::reserve_ (int count)
{
    SDK_ASSERT(count > 0 && count < CHUNK_COUNT_MAX);
    const serial_t first =
        shared(region_->next_serial).fetch_add(count, std::memory_order_acq_rel);
    for (serial_t s = first; s < first + count; s++) {
        chunk_t *c = raw_chunk(s);
        // Busy first and the serial last: a reader that sees this record's
        // first serial sees the chunk busy, and one that sees the serial
        // sees both.
        shared(c->busy).store(1, std::memory_order_relaxed);
        shared(c->first_serial).store(first, std::memory_order_release);
        shared(c->serial).store(s, std::memory_order_release);
    }
    return first;
}

// Fills the fields that only a first chunk carries; has to come before its busy flag is cleared.
void
region::stamp_ (chunk_t *first, uint8_t encoder, uint8_t severity)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    first->encoder = encoder;
    first->severity = severity;
    first->pid = getpid();
    first->tv_sec = now.tv_sec;
    first->tv_usec = now.tv_usec;
}

void
region::write (uint8_t encoder, uint8_t severity, const void *data, size_t data_size)
{
    if (!accepts_(severity)) {
        return;
    }
    // Checked only for accepted records; a dropped one may be empty.
    SDK_ASSERT(data_size != 0);
    const size_t count = chunks_for(data_size);
    // It would overwrite its own first chunks.
    if (count > static_cast<size_t>(chunk_count_)) {
        return;
    }
    const serial_t first = reserve_(static_cast<int>(count));
    chunk_t *head = raw_chunk(first);
    stamp_(head, encoder, severity);
    const auto *bytes = static_cast<const uint8_t *>(data);
    // 500 bytes take three chunks: 192, 192 and 116 bytes are copied, and the sizes are 500, 308
    // and 116. read_ compares these sizes to detect chunks that were reused.
    for (size_t k = 0; k < count; k++) {
        chunk_t *c = raw_chunk(first + static_cast<serial_t>(k));
        const size_t at = k * CHUNK_SIZE;
        memcpy(c->data, bytes + at, std::min(CHUNK_SIZE, data_size - at));
        c->size = data_size - at;
    }
    // Publishes the whole record. The other chunks stay marked busy, which does no harm: read_
    // recognises them by their first serial before it looks at the flag.
    shared(head->busy).store(0, std::memory_order_release);
}

// The caller fills the payload and then calls commit_raw_chunk. Until then readers that reach the
// record wait, and they pass it over when their tries run out. Null means that nothing was
// reserved and nothing may be committed.
void *
region::get_raw_chunk (uint8_t encoder, uint8_t severity, size_t size)
{
    if (!accepts_(severity)) {
        return nullptr;
    }
    SDK_ASSERT(size <= CHUNK_SIZE);
    // A record of no bytes cannot be read back: refused, as write() does.
    if (size == 0) {
        return nullptr;
    }
    chunk_t *c = raw_chunk(reserve_(1));
    stamp_(c, encoder, severity);
    c->size = size;
    return c->data;
}

void
region::commit_raw_chunk (void *payload)
{
    // Steps back from the payload to its chunk, 64 bytes earlier, so it needs the exact address
    // that get_raw_chunk returned.
    auto *c = reinterpret_cast<chunk_t *>(static_cast<uint8_t *>(payload) - offsetof(chunk_t, data));
    shared(c->busy).store(0, std::memory_order_release);
}

void
region::set_severity (uint8_t severity)
{
    if (region_) {
        shared(region_->severity).store(severity, std::memory_order_relaxed);
    }
}

// 0 for a disabled region, so read() finds nothing there.
serial_t
region::get_next_serial (void)
{
    return region_ ? shared(region_->next_serial).load(std::memory_order_acquire) : 0;
}

// Returns the record that starts at serial s, or null if there is none, it was overrun or it
// stayed busy too long. It leaves position_ alone; read() decides where to go next.
entry_ptr
region::read_ (serial_t s)
{
    if (region_ == nullptr) {
        return nullptr;
    }
    chunk_t *head = raw_chunk(s);
    for (int tries = 0;; tries++) {
        const serial_t serial = shared(head->serial).load(std::memory_order_acquire);
        const serial_t first = shared(head->first_serial).load(std::memory_order_acquire);
        // With 32 chunks, a reader at serial 5 that finds 37 here has been lapped.
        if (serial > s) {
            rollovers_++;    // a later record took the chunk
            return nullptr;
        }
        if (serial == s && first < s) {
            return nullptr;    // inside an earlier record: no record starts here
        }
        // A first serial below s belongs to the chunk's earlier occupant: serial s is reserved but
        // not yet marked, so the reader waits as it does for a busy chunk.
        if (!shared(head->busy).load(std::memory_order_acquire) && first >= s) {
            break;
        }
        if (tries + 1 >= reader_busy_tries) {
            return nullptr;
        }
        spins_++;
        std::this_thread::sleep_for(BUSY_STEP);
    }
    const size_t length = head->size;
    // No record has no bytes or more than the ring holds: the chunk was
    // damaged or reused, so the reader counts it as overrun and chases on.
    if (length == 0 || length > static_cast<size_t>(chunk_count_) * CHUNK_SIZE) {
        rollovers_++;
        return nullptr;
    }
    auto e = std::make_shared<entry>(length);
    e->severity_ = head->severity;
    e->pid_ = head->pid;
    e->timestamp_.tv_sec = head->tv_sec;
    e->timestamp_.tv_usec = head->tv_usec;
    e->encoder_ = head->encoder;
    for (serial_t i = 0; s + i < get_next_serial(); i++) {
        chunk_t *c = raw_chunk(s + i);
        const size_t at = static_cast<size_t>(i) * CHUNK_SIZE;
        // Bounded by the record's own length, whatever a later writer has
        // put into the chunk meanwhile.
        memcpy(e->data_ + at, c->data, std::min(CHUNK_SIZE, length - at));
        // Checked after the copy, so that a writer that took the chunk meanwhile is noticed and
        // the copy discarded. The size must also fit this place in the record: 308 in the second
        // chunk of 500 bytes.
        if (shared(c->first_serial).load(std::memory_order_acquire) != s ||
            c->size != length - at) {
            rollovers_++;
            return nullptr;
        }
        // At most one chunk's worth was left, so this was the last one. Returning here also keeps
        // length - at from going below zero.
        if (length - at <= CHUNK_SIZE) {
            return e;
        }
    }
    return nullptr;
}

// After a record the position moves on by its chunks: 500 bytes read at serial 10 lead to 13.
// Where no record can be read it moves one serial at a time until one is found or the next serial
// is reached.
entry_ptr
region::read (void)
{
    if (region_ == nullptr || position_ >= get_next_serial()) {
        return nullptr;
    }
    for (;;) {
        entry_ptr e = read_(position_);
        if (e) {
            SDK_ASSERT(e->data_length() != 0);
            position_ += static_cast<serial_t>(chunks_for(e->data_length()));
            return e;
        }
        chases_++;
        position_++;
        // Loaded afresh on each pass, so records added during the chase are reached too.
        if (position_ >= get_next_serial()) {
            return nullptr;
        }
    }
}

void
region::reset (void)
{
    if (region_ == nullptr) {
        return;
    }
    const serial_t next = get_next_serial();
    // With 32 chunks and next serial 100 the position becomes 68. That may be the middle of a
    // record, which read() then steps over. Before the ring has filled once, it is 0.
    position_ = next > chunk_count_ ? next - chunk_count_ : 0;
}

int
region::chunk_count (void)
{
    return region_ ? chunk_count_ : 0;
}

// Counts reserved chunks, not records: one record of three chunks raises it by 3.
serial_t
region::serial (void)
{
    return get_next_serial();
}

// Counts the waits of this object alone; the three counters are not in shared memory.
uint64_t
region::spins (void)
{
    return spins_;
}

// Counts the reads given up because a chunk was reused or its size did not fit.
uint64_t
region::rollovers (void)
{
    return rollovers_;
}

// Counts the serials passed over for whatever reason, so an overrun found by read() adds to both
// this and the rollovers.
uint64_t
region::chases (void)
{
    return chases_;
}

}    // namespace sdk::operd
