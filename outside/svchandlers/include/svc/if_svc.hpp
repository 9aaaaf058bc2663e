// qdx.IfSvc: the interfaces and LIFs of the API core's stores. Changes and
// counters are not served.
#pragma once

#include "interface.grpc.pb.h"

class IfSvcImpl : public qdx::IfSvc::Service {
public:
    ~IfSvcImpl() override;
    // The interfaces of the Ids asked for (an interface's Id is its key),
    // every interface for none. NOT_FOUND names the first Id without an
    // interface, INVALID_ARG an Id that is not a key; the interfaces found
    // before it are answered.
    grpc::Status InterfaceGet(grpc::ServerContext *ctx, const qdx::InterfaceGetRequest *req,
                              qdx::InterfaceGetResponse *rsp) override;
    // The LIFs of the Ids asked for, every LIF for none; NOT_FOUND for an Id
    // that names no LIF.
    grpc::Status LifGet(grpc::ServerContext *ctx, const qdx::LifGetRequest *req,
                        qdx::LifGetResponse *rsp) override;
};
