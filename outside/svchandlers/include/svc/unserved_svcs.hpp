// The services of the agent that this process answers with UNIMPLEMENTED
// throughout: none of their calls may write the chip from here.
#pragma once

#include "debug.grpc.pb.h"
#include "pipeline.grpc.pb.h"
#include "system.grpc.pb.h"

class DebugSvcImpl : public qdx::DebugSvc::Service {
public:
    ~DebugSvcImpl() override;
};

class SystemSvcImpl : public qdx::SystemSvc::Service {
public:
    ~SystemSvcImpl() override;
};

class PipelineSvcImpl : public qdx::PipelineSvc::Service {
public:
    ~PipelineSvcImpl() override;
};
