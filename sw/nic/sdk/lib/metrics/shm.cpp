// The segment's creation, initialisation and attachment.
//
// The initialiser is elected under an exclusive lock on the key file: the
// process whose exclusive creation of the key file succeeds takes the lock
// and initialises; a process that finds the segment without its magic and
// can take the lock itself (the creator is gone, or has not started)
// initialises in its place. Whoever holds the lock checks the magic first,
// so a segment is laid out once.
#include "sdk/lib/metrics/shm.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "sdk/assert.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/metrics/kvstore.hpp"

namespace sdk::metrics {

std::map<std::string, uint8_t *> g_mapped_region;
std::mutex g_mapped_region_lock;

namespace {

constexpr int MAGIC_WAIT_TRIES = 5;
constexpr auto MAGIC_WAIT_STEP = std::chrono::milliseconds(250);

::key_t
segment_key (const std::string &path)
{
    return ftok(path.c_str(), 1);
}

// Closes the key file (and so drops its lock) on every exit.
class key_file {
public:
    explicit key_file(int fd) : fd_(fd) {}
    ~key_file()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    key_file(const key_file &) = delete;
    key_file &operator=(const key_file &) = delete;
    int fd(void) const { return fd_; }

private:
    int fd_;
};

}    // namespace

Shm::Shm() : pid_(getpid()) {}

std::string
Shm::KeyFile (const std::string &name)
{
    return sdk::card_path(std::string(SHM_RUN_DIR) + name);
}

bool
Shm::initialised (void) const
{
    return std::atomic_ref<uint64_t>(header()->magic).load(std::memory_order_acquire) ==
               SHM_MAGIC &&
           header()->version == SHM_VERSION;
}

// With the key file locked: creates the segment if it is missing, attaches
// it if this object has not, and initialises it if nobody has.
error
Shm::attachUnderLock (const std::string &path, int32_t size)
{
    if (base_ == nullptr) {
        int shmid = shmget(segment_key(path), size, IPC_CREAT | 0600);
        if (shmid < 0) {
            printf("shmget failed, %s, %s:%s:%d, %s\n", name_.c_str(), __FILE__, "createMemMap",
                   __LINE__, strerror(errno));
            return error::New("Error get shared memory");
        }
        void *addr = shmat(shmid, nullptr, 0);
        if (addr == reinterpret_cast<void *>(-1)) {
            printf("Error memory mapping the file %s. Err %d", name_.c_str(), errno);
            return error::New("Error memory mapping shared memory");
        }
        if (addr == nullptr) {
            return error::New("Error memory mapping shared memory");
        }
        base_ = static_cast<uint8_t *>(addr);
        g_mapped_region[name_] = base_;
    }
    if (!initialised()) {
        error err = initSharedMemory(size);
        if (!err.IsOK()) {
            return err;
        }
    }
    if (header()->size != size) {
        return error::New("Shared memory size does not match");
    }
    return error::OK();
}

error
Shm::createMemMap (const std::string &name, int32_t size)
{
    name_ = name;
    const std::string path = KeyFile(name);
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
    if (fd < 0) {
        fprintf(stderr, "open %s failed: %s:%s:%d, %s:%d\n", name.c_str(), __FILE__,
                "createMemMap", __LINE__, strerror(errno), errno);
        return error::OK();
    }
    key_file file(fd);
    fchmod(fd, 0666);
    flock(fd, LOCK_EX);
    return attachUnderLock(path, size);
}

error
Shm::initSharedMemory (int32_t size)
{
    allocator_ = std::make_unique<SlabAllocator>(&header()->pool, base_, pid_);
    error err = allocator_->InitMem(size);
    if (!err.IsOK()) {
        return err;
    }
    size_ = size;
    mapped_ = true;
    err = KvstoreMgr::Init(&header()->kvstore_root, shared_from_this());
    if (!err.IsOK()) {
        return err;
    }
    // The magic last: whoever sees it sees the pool, the root and the size.
    header()->size = size;
    header()->version = SHM_VERSION;
    std::atomic_ref<uint64_t>(header()->magic).store(SHM_MAGIC, std::memory_order_release);
    return error::OK();
}

error
Shm::MemMap (const std::string &name, int32_t size)
{
    std::lock_guard<std::mutex> guard(g_mapped_region_lock);
    name_ = name;
    auto found = g_mapped_region.find(name);
    if (found == g_mapped_region.end()) {
        // The creator's attachment, when this process created the segment.
        (void)createMemMap(name, size);
        found = g_mapped_region.find(name);
    }
    if (found != g_mapped_region.end()) {
        base_ = found->second;
    }
    const std::string path = KeyFile(name);
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) {
        printf("Error opening shared memory %s, %s:%s:%d, %s\n", name.c_str(), __FILE__, "MemMap",
               __LINE__, strerror(errno));
        return error::New("Error opening shared memory");
    }
    key_file file(fd);
    if (base_ == nullptr) {
        int shmid = shmget(segment_key(path), size, 0600);
        // A missing segment is one whose creator has not made it yet or
        // died before; the wait below makes it when the creator is gone.
        if (shmid < 0 && errno != ENOENT) {
            printf("shmget failed, %s, %s:%s:%d, %s\n", name.c_str(), __FILE__, "MemMap",
                   __LINE__, strerror(errno));
            return error::New("Error get shared memory");
        }
        if (shmid >= 0) {
            void *addr = shmat(shmid, nullptr, 0);
            if (addr == reinterpret_cast<void *>(-1) || addr == nullptr) {
                return error::New("Error memory mapping shared memory");
            }
            base_ = static_cast<uint8_t *>(addr);
            g_mapped_region[name] = base_;
        }
    }
    for (int tries = 0; base_ == nullptr || !initialised();) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            error err = attachUnderLock(path, size);
            flock(fd, LOCK_UN);
            if (!err.IsOK()) {
                return err;
            }
            continue;
        }
        if (++tries > MAGIC_WAIT_TRIES) {
            return error::New("Timed out waiting for magic");
        }
        std::this_thread::sleep_for(MAGIC_WAIT_STEP);
    }
    if (header()->size != size) {
        return error::New("Shared memory size does not match");
    }
    size_ = size;
    mapped_ = true;
    allocator_ = std::make_unique<SlabAllocator>(&header()->pool, base_, pid_);
    kvstore_ = std::make_shared<KvstoreMgr>(&header()->kvstore_root, shared_from_this());
    return error::OK();
}

uint8_t *
Shm::Alloc (int32_t size)
{
    return mapped_ ? allocator_->Alloc(size) : nullptr;
}

error
Shm::Free (void *p)
{
    if (!mapped_) {
        return error::New("Shared memory is not mapped");
    }
    auto *at = static_cast<uint8_t *>(p);
    if (at < base_ || at >= base_ + header()->size) {
        return error::New("Pointer is not in shared memory range");
    }
    return allocator_->Free(at);
}

error
Shm::MemUnmap (void)
{
    if (!mapped_) {
        return error::OK();
    }
    if (shm_unlink(name_.c_str()) != 0 && errno != ENOENT) {
        return error::New("Error unmapping shared memory");
    }
    mapped_ = false;
    return error::OK();
}

void
Shm::DumpMeta (void)
{
    printf("Shared memory mapnped at: %p\n", static_cast<void *>(base_));
    printf("Magic: 0x%lx, Version: 0x%x, Size: %d\n", static_cast<unsigned long>(header()->magic),
           header()->version, header()->size);
    allocator_->Print();
    printf("Kvstore root: 0x%x\n", header()->kvstore_root);
    kvstore_->DumpInfo();
}

ShmPtr
get_shm (void)
{
    static ShmPtr shm = [] {
        auto s = std::make_shared<Shm>();
        error err = s->MemMap(METRICS_SHM_NAME, METRICS_SHM_SIZE);
        SDK_ASSERT(err == error::OK());
        return s;
    }();
    return shm;
}

}    // namespace sdk::metrics
