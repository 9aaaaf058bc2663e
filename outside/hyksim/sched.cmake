# The scheduling half of the kernel stand-in: locks, worlds, the clock,
# timers, helper queues and containers.
set(hyksim_sched_sources
  ${CMAKE_CURRENT_LIST_DIR}/sched_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/semaphore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rcu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/topology.cpp
  ${CMAKE_CURRENT_LIST_DIR}/world.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bottom_half.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rbtree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bufring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitvector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/histogram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sched_leak_reporters.cpp
)
set(hyksim_sched_tests
  ${CMAKE_CURRENT_LIST_DIR}/test/lock_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test/world_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test/timer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test/helper_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test/container_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test/leak_report_test.cpp
)
