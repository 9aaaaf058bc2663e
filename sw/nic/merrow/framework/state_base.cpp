#include "api/state_base.hpp"

namespace api {

state_base::~state_base() = default;

}    // namespace api
