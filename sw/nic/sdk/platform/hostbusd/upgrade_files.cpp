// The file helpers of the upgrade state.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "hostbusd/upgrade.hpp"
#include "upgrade_files.hpp"
#include "pciesvc/pciesys.hpp"

namespace {

// The buffer of this size sits on the stack of copyfile_with; a longer file goes through it in
// several rounds.
constexpr size_t COPY_CHUNK = 8192;

// Goes on after a short write from where it stopped, and retries when a signal interrupts. A write
// that returns 0 counts as a failure, since retrying it could loop forever. A size of 0 succeeds
// without a write.
bool
write_all (int fd, const char *buf, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, buf, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        buf += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int
plain_create (const char *path)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}    // namespace

// Returns the number of bytes read, which is below size when the file ends early; a longer file is
// cut at size without an error.
int
readfile (const char *path, void *buf, size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, static_cast<char *>(buf) + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            close(fd);
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    return static_cast<int>(got);
}

int
writefile (const char *path, const void *buf, size_t size)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        unlink(path);
        return -1;
    }
    const bool written = write_all(fd, static_cast<const char *>(buf), size);
    // close comes first in the test so that it runs even after a failed write; its own failure
    // also counts, as a delayed write error can show up there.
    if (close(fd) < 0 || !written) {
        // unlink may change errno, which callers print.
        const int err = errno;
        unlink(path);
        errno = err;
        return -1;
    }
    return static_cast<int>(size);
}

int
copyfile_with (const char *src, const char *dst, int (*create)(const char *path))
{
    // The source is opened before create runs: create may truncate dst, so a missing source must
    // fail while dst is still whole. file_state_restore depends on this.
    const int in = open(src, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return -1;
    }
    const int out = create(dst);
    if (out < 0) {
        close(in);
        return -1;
    }
    char buf[COPY_CHUNK];
    long total = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!write_all(out, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
        total += n;
    }
    close(in);
    // As in writefile, close runs whatever ok says, so neither descriptor leaks.
    if (close(out) < 0 || !ok) {
        return -1;
    }
    return static_cast<int>(total);
}

int
copyfile (const char *src, const char *dst)
{
    return copyfile_with(src, dst, plain_create);
}

// A failed copy is still a success when dst already exists with exactly the expected size, for
// instance when src is gone but the live file is in place.
int
file_state_restore (const char *src, const char *dst, size_t size)
{
    const int copied = copyfile(src, dst);
    if (copied >= 0) {
        pciesys_loginfo("file_state_restore: copied %s -> %s copysz %d filesz %d\n", src, dst,
                        copied, static_cast<int>(size));
        return 0;
    }
    struct stat st;
    if (stat(dst, &st) == 0 && static_cast<size_t>(st.st_size) == size) {
        pciesys_loginfo("file_state_restore: found %s\n", dst);
        return 0;
    }
    pciesys_logerror("file_state_restore: copyfile %s -> %s %d failed\n", src, dst,
                     static_cast<int>(size));
    return -1;
}

// Rounds up to whole pages: with 4096-byte pages, 1 gives 4096, 4096 stays 4096, 4097 gives 8192,
// and 0 stays 0.
size_t
page_rounded (size_t size)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}
