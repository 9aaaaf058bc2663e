// Runs a test's lambda as a kernel world.
#pragma once

#include <functional>
#include <memory>

#include "hyk/world.h"

namespace hyksim::test {

inline hyk_WorldID start_world(const char *name, std::function<void()> body) {
  // On the heap because the world may still run after this call returns; its start function takes
  // ownership and deletes the copy when the body ends.
  auto *owned = new std::function<void()>(std::move(body));
  hyk_WorldProps props{name, 1, 0,
                       [](void *data) -> HYK_ReturnStatus {
                         std::unique_ptr<std::function<void()>> run(
                             static_cast<std::function<void()> *>(data));
                         (*run)();
                         return HYK_OK;
                       },
                       owned};
  hyk_WorldID id = HYK_INVALID_WORLD_ID;
  // A failed create has not run the start function, so the copy is still owned here.
  if (hyk_WorldCreate(&props, &id) != HYK_OK) delete owned;
  return id;
}

}  // namespace hyksim::test
