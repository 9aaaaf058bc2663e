// The seven services the agent serves, made in the order their clients
// know them, which is also the order they are registered in.
#pragma once

#include <grpcpp/server_builder.h>

#include "svc/if_svc.hpp"
#include "svc/lif_classic_svc.hpp"
#include "svc/port_svc.hpp"
#include "svc/tbl_svc.hpp"
#include "svc/unserved_svcs.hpp"

struct agent_services_s {
    PortSvcImpl port;
    DebugSvcImpl debug;
    IfSvcImpl intf;
    SystemSvcImpl system;
    PipelineSvcImpl pipeline;
    QdxTblSvcImpl tbl;
    LifClassicSvcImpl lif_classic;

    void register_all(grpc::ServerBuilder &builder)
    {
        grpc::Service *all[] = {&port, &debug, &intf, &system, &pipeline, &tbl, &lif_classic};
        for (grpc::Service *svc : all) {
            builder.RegisterService(svc);
        }
    }
};
