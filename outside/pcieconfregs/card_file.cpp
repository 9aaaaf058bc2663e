/*
 * Resolves a card path to a file, creates or size-checks it and maps it shared, turning each
 * failure into null.
 */
#include "pcieport/card_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "sdk/card_root.hpp"

namespace pcieport {

void *
map_card_file (const char *path, size_t size)
{
    const std::string file = sdk::card_path(path);
    if (file.empty()) {
        return nullptr;
    }
    std::error_code ec;
    // The error code keeps this from throwing; if the directory is still missing, open() fails and
    // null is returned.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    void *va = nullptr;
    // A new file is sized here; one of another size is not ours to change.
    if (fstat(fd, &st) == 0 &&
        (static_cast<size_t>(st.st_size) == size ||
         (st.st_size == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0))) {
        va = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    return va == MAP_FAILED ? nullptr : va;
}

}    // namespace pcieport
