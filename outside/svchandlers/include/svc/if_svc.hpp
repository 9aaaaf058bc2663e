// qdx.IfSvc: the LIFs of the API core's store. Interfaces and counters are
// not served.
#pragma once

#include "interface.grpc.pb.h"

class IfSvcImpl : public qdx::IfSvc::Service {
public:
    ~IfSvcImpl() override;
    // The LIFs of the Ids asked for, every LIF for none; NOT_FOUND for an Id
    // that names no LIF.
    grpc::Status LifGet(grpc::ServerContext *ctx, const qdx::LifGetRequest *req,
                        qdx::LifGetResponse *rsp) override;
};
