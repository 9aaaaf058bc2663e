// Out of line, so that each class's virtual table lives in this library.
#include "svc/unserved_svcs.hpp"

DebugSvcImpl::~DebugSvcImpl() = default;
SystemSvcImpl::~SystemSvcImpl() = default;
PipelineSvcImpl::~PipelineSvcImpl() = default;
