// The PCIe host side of a loaded port: the host's configuration-space and
// BAR reads and writes, interleaved with the PCIe manager's client messages
// (sent on its socket and handled by the server's request handler), the
// match-table editor of the PCIe utility and the host's bus events. Each
// input starts from the same port: an Ethernet PF with two VFs and a
// management function, finalized, its BARs and VFs enabled as a host would.
// What must hold: a failed BAR read gives all ones; each host access on a
// port is counted once, as answered or as unsupported; the device table
// and every function's match entries stay within their tables; every
// event a receiver gets is a whole event message.
#include <ev.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/support.hpp"
#include "handlers.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbus/pciemgr_wire.hpp"
#include "hostbus/pciemgrs.hpp"
#include "hostbus/sample_device_record.hpp"
#include "hostbusd/mgmtkeys.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "pcieport/portmap.hpp"
#include "pciesvc/pciesys.hpp"
#include "pmt_edit.hpp"
#include "sdk/card_root.hpp"

namespace {

// The input, read from the front; past its end every read gives zeros.
class input {
public:
    input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool done(void) const { return at_ >= size_; }
    uint64_t take(unsigned nbytes)
    {
        uint64_t v = 0;
        for (unsigned i = 0; i < nbytes; i++) {
            v |= uint64_t(at_ < size_ ? data_[at_++] : 0) << (8 * i);
        }
        return v;
    }
    // Up to n bytes as they are.
    std::string bytes(size_t n)
    {
        n = std::min(n, size_ - std::min(at_, size_));
        std::string s(reinterpret_cast<const char *>(data_ + at_), n);
        at_ += n;
        return s;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

void
quiet (const char *, va_list)
{
}
const pciesys_logger_t k_quiet = {quiet, quiet, quiet, quiet, nullptr};

// The card's root: the hardware state region is made afresh for every
// input, in memory where the machine has a memory file system.
const std::string &
card_root (void)
{
    static const sdk::test::temp_dir root(
        "fuzz-hostbus", std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                  : sdk::test::scratch_base());
    return root.path();
}

std::string
server_path (void)
{
    return card_root() + "/pciemgr.sock";
}

// Once per process: the card's root, its image in the scratch directory,
// host port 0 on port 0, the device models and the manager's server on
// libev's default loop with the device events going to it.
void
set_up_process (void)
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    setenv(sdk::CARD_ROOT_ENV, card_root().c_str(), 1);
    if (getenv("CARDSIM_IMAGE") == nullptr) {
        setenv("CARDSIM_IMAGE", (fuzz::scratch_dir() + "/card.img").c_str(), 1);
    }
    // The utility's editor shows entries on standard output.
    fuzz::expect(freopen("/dev/null", "w", stdout) != nullptr);
    pciesys_set_logger(&k_quiet, 2);
    portmap_init();
    const pciemgr_port_spec_t spec = {0, 0, 3, 4};
    fuzz::expect(portmap_addhost(&spec) == 0);
    pciemgr_params_t &params = pciemgrenv_get()->params;
    params.cap_gen = 3;
    params.cap_width = 4;
    params.vendorid = 0x1dd8;
    fuzz::expect(pciehdevice_init() == 0);
    fuzz::expect(pciemgrs_open(server_path().c_str(), hostbusd_request) == 0);
    pciehdev_register_event_handler(hostbusd_device_event);
}

// The manager's client: a connection to the server, whose events it reads.
class client {
public:
    client()
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        const std::string path = server_path();
        memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        fuzz::expect(connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0);
        serve();
    }
    ~client()
    {
        close(fd_);
        ev_run(ev_default_loop(0), EVRUN_NOWAIT);    // the server drops the connection
    }
    // A message of the type, its payload as given; the length field says
    // how much follows, which may be more than the payload.
    void send_msg(uint16_t type, uint16_t msglen, const std::string &payload)
    {
        pciemgr_msghdr_s hdr = {};
        hdr.msgtype = type;
        hdr.msglen = msglen;
        std::string bytes(reinterpret_cast<const char *>(&hdr), sizeof(hdr));
        bytes += payload;
        for (size_t sent = 0; sent < bytes.size();) {
            ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            fuzz::expect(n > 0 || errno == EAGAIN);
            sent += n > 0 ? size_t(n) : 0;
            serve();
        }
    }
    void request(uint16_t type, const void *payload, size_t len)
    {
        send_msg(type, uint16_t(len), std::string(static_cast<const char *>(payload), len));
    }
    // Runs the server until it has read everything sent, then takes the
    // events that came back: each must be a whole event message.
    void serve(void)
    {
        int unread = 1;
        for (int i = 0; i < 1000 && unread > 0; i++) {
            ev_run(ev_default_loop(0), EVRUN_NOWAIT);
            fuzz::expect(ioctl(fd_, SIOCOUTQ, &unread) == 0);
        }
        fuzz::expect(unread == 0);
        events_.fill(fd_);
        while (pciemgr_msg_t *msg = events_.next()) {
            fuzz::expect(msg->hdr.msgtype == PMMSG_EVENT && msg->hdr.msglen == PMMSG_EVENT_LEN);
            pmmsg_free(msg);
        }
    }

private:
    int fd_ = -1;
    pmmsg_reader events_;
};

uint32_t
cfg_u32 (const pciehcfg_t &cfg, uint16_t offset)
{
    uint32_t v = 0;
    memcpy(&v, cfg.cur + offset, sizeof(v));
    return v;
}

// Places each of the function's BARs, through its BAR registers from reg0
// on (a VF's: its PF's SR-IOV capability).
void
place_bars (int port, uint16_t bdf, const pciehwdev_t &fn, uint16_t reg0, uint64_t base)
{
    for (int b = 0; b < PCIEHDEV_NBARS; b++) {
        if (fn.bars[b].type == PCIEHBAR_NONE) {
            continue;
        }
        const uint16_t reg = uint16_t(reg0 + 4 * fn.bars[b].cfgidx);
        const uint64_t at = base | uint64_t(b) << 24;
        pciehw_cfgwr(port, bdf, reg, 4, uint32_t(at));
        pciehw_cfgwr(port, bdf, reg + 4, 4, uint32_t(at >> 32));
    }
}

// As a host enumerates: every PF's BARs placed and decoding, its VFs
// enabled with theirs.
void
host_enumerate (int port)
{
    const pciehw_shmem_t *shmem = pciehw_get_shmem();
    for (uint32_t i = 0; i < shmem->ndevs; i++) {
        const pciehwdev_t &pf = shmem->devs[i];
        if (pf.parent >= 0 || pf.port != port) {
            continue;
        }
        place_bars(port, pf.bdf, pf, PCIEHCFG_BAR0, uint64_t(i + 1) << 32);
        for (uint32_t j = i + 1; j < shmem->ndevs; j++) {
            const pciehwdev_t &vf = shmem->devs[j];
            if (vf.parent == int32_t(i) && vf.vfidx == 0) {
                place_bars(port, pf.bdf, vf, PCIEHCFG_SRIOV_VFBAR0,
                           uint64_t(i + 1) << 32 | 1ull << 31);
                const uint16_t totalvfs = uint16_t(cfg_u32(pf.cfg, PCIEHCFG_SRIOV_CAP + 0x0c) >> 16);
                pciehw_cfgwr(port, pf.bdf, PCIEHCFG_SRIOV_NUMVFS, 2, totalvfs);
                pciehw_cfgwr(port, pf.bdf, PCIEHCFG_SRIOV_CTRL, 2, 0x9);
            }
        }
        pciehw_cfgwr(port, pf.bdf, PCIEHCFG_COMMAND, 2, PCIEHCFG_CMD_MEM);
    }
}

// The port every input starts from.
void
load_port (client &c)
{
    fuzz::expect(pciehdev_open(&pciemgrenv_get()->params) == 0);
    const uint32_t host = 0;
    c.request(PMMSG_INITIALIZE, &host, sizeof(host));
    // Command pages in card memory, the VFs' after the PF's.
    pciehdevice_resources_s devices[] = {
        sample_device_record(PCIEHDEVICE_ETH, "eth0", 0x13f000000, 2),
        sample_device_record(PCIEHDEVICE_MGMTETH, "mnic0", 0x13f010000, 0),
    };
    devices[1].pfres.lifb = 70;
    for (const pciehdevice_resources_s &res : devices) {
        uint8_t payload[PMMSG_DEVRES_LEN] = {};
        memcpy(payload + 4, &res, sizeof(res));
        c.request(PMMSG_DEVRES_ADD, payload, sizeof(payload));
    }
    c.request(PMMSG_FINALIZE, &host, sizeof(host));
    host_enumerate(0);
}

// A port of the card mostly, now and then one out of range.
int
port_of (input &in)
{
    const uint8_t b = uint8_t(in.take(1));
    return b < 0xf0 ? b % 2 : int(int8_t(b));
}

// A function's routing id from the table, or one the input makes up.
uint16_t
bdf_of (input &in)
{
    const uint8_t b = uint8_t(in.take(1));
    const pciehw_shmem_t *shmem = pciehw_get_shmem();
    if (b & 0x80 || shmem->ndevs == 0) {
        return uint16_t(in.take(2));
    }
    return shmem->devs[b % shmem->ndevs].bdf;
}

// An address in a function's BAR, or one the input makes up.
uint64_t
addr_of (input &in)
{
    const uint8_t b = uint8_t(in.take(1));
    const pciehw_shmem_t *shmem = pciehw_get_shmem();
    if (b & 0x80 || shmem->ndevs == 0) {
        return in.take(8);
    }
    const pciehwdev_t &hw = shmem->devs[(b & 0x7f) % shmem->ndevs];
    const pciehcfg_t &cfg = hw.parent >= 0 ? shmem->devs[hw.parent].cfg : hw.cfg;
    const uint16_t bar0 = hw.parent >= 0 ? PCIEHCFG_SRIOV_VFBAR0 : PCIEHCFG_BAR0;
    const int bar = int(in.take(1) % PCIEHDEV_NBARS);
    const uint16_t reg = uint16_t(bar0 + 4 * hw.bars[bar].cfgidx);
    const uint64_t base = (uint64_t(cfg_u32(cfg, reg + 4)) << 32 | (cfg_u32(cfg, reg) & ~0xfu)) +
                          hw.vfidx * hw.bars[bar].size;
    return base + in.take(3);
}

uint64_t
host_accesses (int port, uint64_t pciehw_port_stats_t::*a, uint64_t pciehw_port_stats_t::*b)
{
    const pciehw_port_stats_t *st = pciehw_stats_get(port);
    return st ? st->*a + st->*b : 0;
}

// Runs one host access and checks that it was counted once.
template <typename Access>
void
counted (int port, uint64_t pciehw_port_stats_t::*a, uint64_t pciehw_port_stats_t::*b,
         Access access)
{
    const uint64_t before = host_accesses(port, a, b);
    access();
    if (port >= 0 && port < PCIEHDEV_NPORTS) {
        fuzz::expect(host_accesses(port, a, b) == before + 1);
    }
}

// The match-table editor of the PCIe utility on the lines given.
void
edit_match_table (const std::string &text)
{
    std::string copy = text;
    FILE *in = fmemopen(copy.data(), copy.size(), "r");
    if (in == nullptr) {
        return;
    }
    fflush(stderr);
    const int err = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDERR_FILENO);
    hostbusctl::pmt_editor(nullptr, in);
    fflush(stderr);
    dup2(err, STDERR_FILENO);
    close(err);
    close(null);
    fclose(in);
}

void
check_tables (void)
{
    const pciehw_shmem_t *shmem = pciehw_get_shmem();
    fuzz::expect(shmem->ndevs <= PCIEHW_NDEVS);
    for (uint32_t i = 0; i < shmem->ndevs; i++) {
        const pciehwdev_t &hw = shmem->devs[i];
        fuzz::expect(hw.parent < int32_t(i) && hw.port < PCIEHDEV_NPORTS);
        fuzz::expect(hw.cfgpmt >= -1 && hw.cfgpmt < int(PMT_COUNT));
        for (int16_t pmti : hw.barpmt) {
            fuzz::expect(pmti >= -1 && pmti < int(PMT_COUNT));
        }
    }
}

enum op_e : uint8_t { CFGRD, CFGWR, MEMRD, MEMWR, MESSAGE, EDIT, NOTIFY, BUSCHG, ENUMERATE, N_OPS };

void
run_op (client &c, input &in)
{
    switch (in.take(1) % N_OPS) {
    case CFGRD: {
        const int port = port_of(in);
        const uint16_t bdf = bdf_of(in), offset = uint16_t(in.take(2) % 0x1100);
        const uint8_t size = uint8_t(in.take(1) % 5);
        counted(port, &pciehw_port_stats_t::cfgrd, &pciehw_port_stats_t::cfg_ur, [&] {
            uint32_t val = 0;
            pciehw_cfgrd(port, bdf, offset, size, &val);
        });
        break;
    }
    case CFGWR: {
        const int port = port_of(in);
        const uint16_t bdf = bdf_of(in), offset = uint16_t(in.take(2) % 0x1100);
        const uint8_t size = uint8_t(in.take(1) % 5);
        const uint32_t val = uint32_t(in.take(4));
        counted(port, &pciehw_port_stats_t::cfgwr, &pciehw_port_stats_t::cfg_ur,
                [&] { pciehw_cfgwr(port, bdf, offset, size, val); });
        c.serve();    // the events it raised
        break;
    }
    case MEMRD: {
        const int port = port_of(in);
        const uint64_t addr = addr_of(in);
        const uint8_t size = uint8_t(in.take(1) % 9);
        counted(port, &pciehw_port_stats_t::memrd, &pciehw_port_stats_t::mem_ur, [&] {
            uint64_t data = 0;
            if (pciehw_memrd(port, addr, size, &data) != 0) {
                fuzz::expect(data == ~0ull);
            }
        });
        break;
    }
    case MEMWR: {
        const int port = port_of(in);
        const uint64_t addr = addr_of(in);
        const uint8_t size = uint8_t(in.take(1) % 9);
        const uint64_t data = in.take(8);
        counted(port, &pciehw_port_stats_t::memwr, &pciehw_port_stats_t::mem_ur,
                [&] { pciehw_memwr(port, addr, size, data); });
        break;
    }
    case MESSAGE: {
        const uint16_t type = uint16_t(in.take(1) % 8);
        const uint16_t msglen = uint16_t(in.take(2));
        c.send_msg(type, msglen, in.bytes(msglen));
        break;
    }
    case EDIT:
        edit_match_table(in.bytes(in.take(1)));
        break;
    case NOTIFY: {
        pciehdev_eventdata_s evd;
        const int port = port_of(in);
        while (pciehw_notify_take(port, &evd) > 0) {
            fuzz::expect(evd.evtype == PCIEHDEV_EV_MEMWR_NOTIFY && evd.port == port);
        }
        break;
    }
    case BUSCHG:
        pciehw_event_buschg(port_of(in), uint8_t(in.take(1)));
        break;
    case ENUMERATE:
        host_enumerate(port_of(in));
        c.serve();
        break;
    }
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    set_up_process();
    {
        client c;
        load_port(c);
        input in(data, size);
        while (!in.done()) {
            run_op(c, in);
            check_tables();
        }
    }
    mgmtkeys_complete();
    pciehdev_close();
    return 0;
}
