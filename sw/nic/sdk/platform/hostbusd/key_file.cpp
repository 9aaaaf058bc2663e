#include "key_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int
key_file_create (const char *path)
{
    const mode_t old_mask = umask(077);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    umask(old_mask);
    if (fd < 0) {
        return -1;
    }
    // A file that was there keeps its mode through the open.
    if (fchmod(fd, 0600) < 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}
