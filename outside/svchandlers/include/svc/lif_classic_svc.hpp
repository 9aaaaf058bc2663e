// qdx.LifClassicSvc: the LIFs of the API core's store in their classic
// view.
#pragma once

#include "lif.grpc.pb.h"

class LifClassicSvcImpl : public qdx::LifClassicSvc::Service {
public:
    ~LifClassicSvcImpl() override;
    // As IfSvcImpl::LifGet.
    grpc::Status LifClassicGet(grpc::ServerContext *ctx, const qdx::LifClassicGetRequest *req,
                               qdx::LifClassicGetResponse *rsp) override;
};
