// The client of the PCIe manager: it adds a client's emulated PCIe devices
// and asks for a port's device tree to be initialised and finalised. A
// client built with an event handler receives the manager's events, each
// one delivered on the client's libev loop; build and destroy such a client
// on its loop's thread, or while the loop does not run.
//
// The client speaks to the manager over its socket (hostbus/pciemgr_msg.hpp),
// connecting when it is built; a request-only client that found no manager
// tries again with each request. Requests are one-way messages: their
// result tells that the request was sent (0), not what the manager made of
// it; without a manager it is -1. Each is logged through callrecord as
// "pciemgr::<call>" and can be failed there; the resource records a client
// sent are kept for tests (devres()).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hostbus/pciehdevice_resources.hpp"

struct ev_loop;

// A host access to a BAR that the manager reports.
struct pciesvc_memrw_notify_s {
    uint8_t baridx;
    uint64_t baraddr;
    uint64_t baroffset;
    uint32_t size;
    uint64_t localpa;    // card-local physical address
    uint64_t data;
};

class pciemgr {
public:
    class evhandler {
    public:
        virtual ~evhandler();
        // A host read or write of a BAR.
        virtual void memrd(int /* port */, uint32_t /* lif */,
                           const pciesvc_memrw_notify_s * /* info */) {}
        virtual void memwr(int /* port */, uint32_t /* lif */,
                           const pciesvc_memrw_notify_s * /* info */) {}
        // The host's link on the port came up or went down.
        virtual void hostup(int /* port */) {}
        virtual void hostdn(int /* port */) {}
        // The host set the number of VFs of the PF whose first LIF is lif.
        virtual void sriov_numvfs(int /* port */, uint32_t /* lif */, uint16_t /* numvfs */) {}
        // A reset of rsttype of the lifc LIFs from lifb.
        virtual void reset(int /* port */, uint32_t /* rsttype */, uint32_t /* lifb */,
                           uint32_t /* lifc */) {}
    };

    // A client that only sends requests.
    explicit pciemgr(const char *name);
    // A client that also receives the manager's events on loop; it connects
    // only here, so build it once the manager listens.
    pciemgr(const char *name, evhandler &handler, struct ev_loop *loop);
    ~pciemgr();
    pciemgr(const pciemgr &) = delete;
    pciemgr &operator=(const pciemgr &) = delete;

    int initialize(int port);
    int finalize(int port);
    // Sends one device's resources; negative for a null record.
    int add_devres(pciehdevice_resources_s *res);
    // 0 asks for low power on every port, any other mode for full power.
    int powermode(int mode);

    const char *name(void) const;
    // The records add_devres sent, in order.
    std::vector<pciehdevice_resources_s> devres(void) const;

    // The client's state; the library's own.
    struct client_s;

private:
    std::unique_ptr<client_s> client_;
};
