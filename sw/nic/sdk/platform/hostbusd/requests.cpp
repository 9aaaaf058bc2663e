// Client requests. None gets an answer: results go to the log.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "handlers.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbus/pciemgrs.hpp"
#include "hostbusd/mgmtkeys.hpp"
#include "pcieport/pcieport.hpp"
#include "pcieport/portmap.hpp"
#include "pciesvc/pciesys.hpp"

namespace {

// hostbusd_request() finds a message's type in REQUESTS, checks the payload length against that
// entry, runs the handler and frees the message. The handlers copy their arguments out of the
// payload, map the client's host port numbers through portmap, and act on the device tree or the
// ports. Devices are added to the tree one message at a time, and a finalize request then
// completes the port's tree and lets the host see it.
uint32_t
payload_u32 (const pciemgr_msg_t *msg, size_t offset)
{
    uint32_t value;
    // Copied bytewise because the offset need not be aligned for a uint32_t. There is no bounds
    // check here: the caller's min_len in REQUESTS must cover offset + 4.
    memcpy(&value, msg->data + offset, sizeof(value));
    return value;
}

// A show routine's table into the log, a line at a time.
void
log_table (void (*show)(int argc, char *argv[]))
{
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    if (stream == nullptr) {
        // Without a stream only the log output is lost, so the request carries on.
        return;
    }
    char *no_args[] = {nullptr};
    pciehw_show_into(stream, show, 0, no_args);
    // The close flushes the stream and settles text and size, which must not be read before it.
    // The buffer is then the caller's to free.
    fclose(stream);
    for (std::string_view rest(text, size); !rest.empty();) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        pciesys_loginfo("%.*s\n", static_cast<int>(line.size()), line.data());
        // A last line without a newline leaves end at npos, so the whole rest is dropped. Using
        // end + 1 there would wrap to 0, remove nothing and loop forever.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    free(text);
}

void
open_request (pciemgr_msg_t *msg)
{
    // The flag is the word right after the fixed-size name field, which is why the open entry asks
    // for PMMSG_NAME_LEN + 4 bytes.
    const bool receiver = payload_u32(msg, PMMSG_NAME_LEN) != 0;
    pciesys_loginfo("open: %.*s receiver%c\n", static_cast<int>(PMMSG_NAME_LEN),
                    reinterpret_cast<const char *>(msg->data), receiver ? '+' : '-');
    if (receiver) {
        pciemgrs_add_receiver(msg);
    }
}

void
initialize_request (pciemgr_msg_t *msg)
{
    const int port = portmap_pcieport(static_cast<int>(payload_u32(msg, 0)));
    pciesys_loginfo("initialize: port %d\n", port);
    const int r = pciehdev_initialize(port);
    if (r < 0) {
        pciesys_logerror("pciehdev_initialize(%d) failed %d\n", port, r);
    }
}

bool
devres_length_ok (const pciemgr_msg_t *msg)
{
    const long len = msg->hdr.msglen;
    // The resources follow a 4-byte lead. Signed arithmetic lets a message shorter than that fail
    // the next test: a msglen of 2 gives -2, where an unsigned result would wrap to a huge length.
    const long reslen = len - 4;
    if (reslen < static_cast<long>(sizeof(pciehdevice_resources_s))) {
        pciesys_logerror("bad devres_add msg, res len %ld\n", reslen);
    } else if (len > static_cast<long>(PMMSG_DEVRES_LEN)) {
        pciesys_logerror("bad devres_add msg, %s remainder len %ld\n", "devname",
                         len - static_cast<long>(PMMSG_DEVRES_LEN));
    } else {
        return true;
    }
    pciesys_logerror("dev_add failed msglen %u\n", msg->hdr.msglen);
    return false;
}

uint8_t
local_port (uint8_t host_port)
{
    return static_cast<uint8_t>(portmap_pcieport(host_port));
}

void
bar_regions_log (const char *what)
{
    // The device models map each BAR as one region through one entry.
    pciesys_logdebug("  %s nregs %d\n", what, 1);
    pciesys_logdebug("    reg %d baroff 0x%09lx nprts %d\n", 0, 0UL, 1);
}

void
device_log (const pciehdev_t *dev)
{
    // The lif range is printed inclusive, hence the - 1: base 4 with 2 lifs shows as 4-5.
    pciesys_loginfo("device: %s port %d lifs %d-%d pf %d totalvfs %d\n", dev->name, dev->port,
                    static_cast<int>(dev->lifb), static_cast<int>(dev->lifb + dev->lifc - 1),
                    dev->pf ? 1 : 0, dev->totalvfs);
    for (int i = 0; i < PCIEHDEV_NBARS; i++) {
        if (dev->bars[i].size != 0) {
            char what[16];
            snprintf(what, sizeof(what), "bar %d", i);
            bar_regions_log(what);
        }
    }
    if (dev->rom.size != 0) {
        bar_regions_log("rom  ");
    }
}

// A device the tree refused stays ours: the PF with its VFs.
void
device_free (pciehdev_t *dev)
{
    while (dev) {
        // The peer link is read before the delete, as it lies in the node being freed. Peers are
        // walked in the loop and children by recursion.
        pciehdev_t *next = dev->peer;
        device_free(dev->child);
        delete dev;
        dev = next;
    }
}

void
devres_add_request (pciemgr_msg_t *msg)
{
    if (!devres_length_ok(msg)) {
        return;
    }
    pciehdevice_resources_s res;
    // Works on an aligned local copy, so the ports can be rewritten and the key filled in without
    // changing the message.
    memcpy(&res, msg->data + 4, sizeof(res));
    res.pfres.port = local_port(res.pfres.port);
    res.vfres.port = local_port(res.vfres.port);
    // The name is the client's: it ends at its field whatever it holds.
    char name[PCIEHDEVICE_NAME_LEN + 1] = {};
    memcpy(name, res.pfres.name, PCIEHDEVICE_NAME_LEN);
    if (res.type == PCIEHDEVICE_MGMTETH) {
        char *key = reinterpret_cast<char *>(res.pfres.mgmt_key);
        // The key has to be in res before pciehdevice_new() builds the device from it; the same
        // bytes are exported under the device's name.
        mgmtkey_fill(key, sizeof(res.pfres.mgmt_key));
        mgmtkey_export(name, key);
    }
    pciehdev_t *dev = pciehdevice_new(&res);
    // Runs before the null check so that both outcomes clear the key from the stack. A plain
    // memset of data not read again could be optimized away.
    explicit_bzero(res.pfres.mgmt_key, sizeof(res.pfres.mgmt_key));
    if (dev == nullptr) {
        pciesys_logerror("devres_add: %s type %d: no device model\n", name, res.type);
        return;
    }
    const int port = dev->port;
    const int lifb = static_cast<int>(dev->lifb);
    const int r = pciehdev_add(dev);
    if (r < 0) {
        pciesys_logerror("devres_add: add port %d %s lif %d: failed %d\n", port, name, lifb, r);
        // The failed add leaves the device with this function, so it is freed here along with its
        // children and peers.
        device_free(dev);
        return;
    }
    device_log(dev);
}

void
finalize_request (pciemgr_msg_t *msg)
{
    const int port = portmap_pcieport(static_cast<int>(payload_u32(msg, 0)));
    pciesys_loginfo("finalize: port %d\n", port);
    mgmtkeys_complete();
    int r = pciehdev_finalize(port);
    // A failure is logged and the steps go on: the tables are still written and CRS is still
    // turned off.
    if (r < 0) {
        pciesys_logerror("pciehdev_finalize(%d) failed %d\n", port, r);
    }
    log_table(pciehw_dev_show);
    log_table(pciehw_bar_show);
    // Comes after the tree is finalized, because with CRS on the host's configuration reads are
    // told to retry and it does not yet enumerate the devices.
    r = pcieport_crs_off(port);
    if (r < 0) {
        pciesys_logerror("pcieport_crs_off(%d) failed %d\n", port, r);
    }
    pciesys_loginfo("finalize: port %d ready\n", port);
}

void
port_powerdown (int port, void *)
{
    const int r = pcieport_powerdown(port);
    // Only logged, as the callback returns nothing, so the walk goes on to the remaining ports.
    if (r < 0) {
        pciesys_logerror("powermode: port%d powerdown fail %d\n", port, r);
    }
}

void
powermode_request (pciemgr_msg_t *msg)
{
    const uint32_t mode = payload_u32(msg, 0);
    pciesys_loginfo("powermode: mode %s\n", mode == 0 ? "LOW" : "FULL");
    // Only mode 0 has an effect. Any other value is logged as FULL and changes no port.
    if (mode == 0) {
        portmap_foreach_port(port_powerdown, nullptr);
    }
}

struct request_s {
    uint16_t type;
    const char *name;
    size_t min_len;    // the payload the request reads
    void (*handle)(pciemgr_msg_t *msg);
};

// A device add checks its own length, with its own log lines.
const request_s REQUESTS[] = {
    {PMMSG_OPEN, "open", PMMSG_NAME_LEN + 4, open_request},
    {PMMSG_INITIALIZE, "initialize", 4, initialize_request},
    {PMMSG_DEVRES_ADD, "devres_add", 0, devres_add_request},
    {PMMSG_FINALIZE, "finalize", 4, finalize_request},
    {PMMSG_POWERMODE, "powermode", 4, powermode_request},
};

}    // namespace

void
hostbusd_request (pciemgr_msg_t *msg)
{
    // At most one entry handles a message. A type that matches none passes through the loop
    // without a log line and is just freed.
    for (const request_s &req : REQUESTS) {
        if (req.type != msg->hdr.msgtype) {
            continue;
        }
        if (msg->hdr.msglen < req.min_len) {
            // Reading on would go past the message.
            pciesys_logerror("bad %s msg, len %u\n", req.name, msg->hdr.msglen);
        } else {
            req.handle(msg);
        }
        break;
    }
    // Reached on every path, bad length included, so a handler must not free the message itself.
    pciemgr_msgfree(msg);
}
