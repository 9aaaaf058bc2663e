// Reading a descriptor (a pipe, a file) to its end, as the card's programs
// read a child's output or a whole file.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sdk {

enum class read_result {
    end,      // the descriptor's end: everything it had was read
    limit,    // `limit` bytes were read and there may be more
    error,    // a read failed (EINTR is retried)
};

// Appends to *out what fd gives, until its end, until `limit` bytes are
// read or until a read fails.
inline read_result
read_all (int fd, std::string *out, size_t limit = SIZE_MAX)
{
    char buf[4096];
    for (size_t got = 0; got < limit;) {
        const ssize_t n = read(fd, buf, std::min(sizeof(buf), limit - got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return read_result::error;
        }
        if (n == 0) {
            return read_result::end;
        }
        out->append(buf, static_cast<size_t>(n));
        got += static_cast<size_t>(n);
    }
    return read_result::limit;
}

}    // namespace sdk
