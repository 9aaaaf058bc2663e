// The base of every API and implementation object; it carries nothing of
// its own, so that a derived object's layout starts with its virtual table.
#pragma once

namespace api {

class obj_base {
public:
    obj_base() = default;
};

}    // namespace api
