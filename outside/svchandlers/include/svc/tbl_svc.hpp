// qdx.QdxTblSvc: the P4 table API. Its Get calls read entries through the
// table-level API (qdx_tbl_<table>_read), one per key asked for; creates,
// updates and deletes are not served (UNIMPLEMENTED): nothing writes the
// chip through gRPC.
#pragma once

#include "build/x86_64/vamir/vesk/gen/p4gen/p4/agent/grpc_qdx_tbl.grpc.pb.h"

class QdxTblSvcImpl : public qdx::QdxTblSvc::Service {
public:
    ~QdxTblSvcImpl() override;

    // INVALID_ARG without keys or for a key that does not fit its table,
    // NOT_FOUND for a key without an entry; the entries read before are
    // answered.
#define P4TBL_API(table, NAME, engine)                                                    \
    grpc::Status table##Get(grpc::ServerContext *ctx, const qdx::table##GetRequest *req,   \
                            qdx::table##GetResponse *rsp) override;
#include "vamir/p4tbl_desc.def"
};
