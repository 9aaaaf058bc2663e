/*
 * Prints each PCIe manager event as text on standard output, straight from the callback's
 * arguments and with no state kept between events.
 */
#include "pcieevhandler.hpp"

#include <cinttypes>
#include <cstdio>

namespace hostbusctl {

namespace {

// Shared by memrd and memwr, whose output differs only in the leading word; info is read without a
// check and must not be null.
void
print_memrw (const char *kind, int port, uint32_t lif, const pciesvc_memrw_notify_s *info)
{
    printf("%s: port %d lif %u\n"
           "    bar %d baraddr 0x%" PRIx64 " baroffset 0x%" PRIx64 " size %u localpa 0x%" PRIx64
           " data 0x%" PRIx64 "\n",
           kind, port, lif, info->baridx, info->baraddr, info->baroffset, info->size,
           info->localpa, info->data);
}

// A reset type's name; an unknown one as its number, in buf.
const char *
rsttype_str (uint32_t rsttype, char (&buf)[8])
{
    static const char *const names[] = {"none", "bus", "flr", "vf"};
    // The table is indexed by the type's number, so 2 gives "flr", while 5 falls through and is
    // printed as "5".
    if (rsttype < std::size(names)) {
        return names[rsttype];
    }
    // The buffer takes seven characters and the terminator; snprintf cuts a longer number short.
    snprintf(buf, sizeof(buf), "%d", static_cast<int>(rsttype));
    return buf;
}

}    // namespace

pcieevhandler::~pcieevhandler() = default;

void
pcieevhandler::memrd (int port, uint32_t lif, const pciesvc_memrw_notify_s *info)
{
    print_memrw("memrd", port, lif, info);
}

void
pcieevhandler::memwr (int port, uint32_t lif, const pciesvc_memrw_notify_s *info)
{
    print_memrw("memwr", port, lif, info);
}

void
pcieevhandler::hostup (int port)
{
    printf("hostup: port %d\n", port);
}

void
pcieevhandler::hostdn (int port)
{
    printf("hostdn: port %d\n", port);
}

void
pcieevhandler::sriov_numvfs (int port, uint32_t lif, uint16_t numvfs)
{
    printf("sriov_numvfs: port %d lif %u numvfs %u\n", port, lif, numvfs);
}

void
pcieevhandler::reset (int port, uint32_t rsttype, uint32_t lifb, uint32_t lifc)
{
    // It has to outlive the printf, since rsttype_str may return a pointer into it.
    char buf[8];
    printf("reset: port %d rsttype %s lifb %u lifc %u\n", port, rsttype_str(rsttype, buf), lifb,
           lifc);
}

}    // namespace hostbusctl
