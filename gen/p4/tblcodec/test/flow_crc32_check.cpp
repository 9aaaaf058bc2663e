// The flow CRC checked where the unit tests' framework is not built, on
// the card's AArch64 processor or under its emulation: every path the
// processor supports against the bitwise reference. With a path's name as
// argument, the selector must also have chosen that path.
#include <cstdio>
#include <cstring>

#include "flow_crc32_reference.hpp"

using namespace sdk::table;

int
main (int argc, char **argv)
{
    if (argc > 2) {
        fprintf(stderr, "usage: %s [PATH]\n", argv[0]);
        return 2;
    }
    int status = 0;
    for (const flow_crc32_path_s *path : flow_crc32_paths()) {
        if (!path->supported()) {
            printf("%s: not on this processor\n", path->name);
            continue;
        }
        std::string wrong = flow_crc32_reference::first_mismatch(*path);
        if (wrong.empty()) {
            printf("%s: ok\n", path->name);
        } else {
            fprintf(stderr, "flow_crc32_check: %s\n", wrong.c_str());
            status = 1;
        }
    }
    const char *chosen = flow_crc32_chosen_path().name;
    printf("chosen: %s\n", chosen);
    if (argc == 2 && strcmp(argv[1], chosen) != 0) {
        fprintf(stderr, "flow_crc32_check: the selector chose %s, expected %s\n", chosen, argv[1]);
        status = 1;
    }
    return status;
}
