// A fixture that runs its test on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include "hyksim/clock.hpp"

namespace hyksim::test {

class OnVirtualClock : public testing::Test {
 protected:
  void SetUp() override { clock_use_virtual(); }
  void TearDown() override { clock_use_real(); }
};

}  // namespace hyksim::test
