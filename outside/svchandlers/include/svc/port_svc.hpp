// qdx.PortSvc: the uplink ports as the API core reads them back from the
// link manager. Changes and counters are not served.
#pragma once

#include "port.grpc.pb.h"

class PortSvcImpl : public qdx::PortSvc::Service {
public:
    ~PortSvcImpl() override;
    // The ports of the Ids asked for (a port's Id is the key built from its
    // interface index), or of every interface with a port for none.
    // NOT_FOUND names the first Id without a port, INVALID_ARG an Id that
    // is not a key; the ports found before it are answered.
    grpc::Status PortGet(grpc::ServerContext *ctx, const qdx::PortGetRequest *req,
                         qdx::PortGetResponse *rsp) override;
};
