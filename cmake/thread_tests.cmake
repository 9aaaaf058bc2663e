# The tests that start threads: the agent and its skeleton, the device
# manager's and the PCIe manager's threads, the table engines and the
# table-level API under the gRPC table service, IPC, metrics, the state
# stores, the event threads, timers and queues, and logging. sdk_test gives
# each the CTest label "threads" and the target thread_tests builds them, so
# that the ThreadSanitizer build (SDK_TSAN, build-tsan/ of scripts/test.sh)
# builds and runs only these. sdk_check_thread_tests() stops configuration
# at a name that is no test.
#
# agentservers_grpc_test is left out: it calls its own gRPC server in
# process, and the system's gRPC is not instrumented, so ThreadSanitizer
# cannot see that a call's handler runs after what the test did before the
# call. The agent's gRPC server is checked in its own process by
# agent_run_test, and the table service's handlers by devapi_tbl_svc_test,
# whose shared state is guarded by locks of the project's own.
set(SDK_THREAD_TESTS
  # the agent, its servers and skeleton
  agentservers_test agentservers_ipc_process_test agent_run_test
  appcore_test appcore_skeleton_test appcore_worker_test svchandlers_test
  # the device manager's and the PCIe manager's threads
  devmgrthread_test devmgrthread_run_test hostbusthread_test
  # the table engines and the table-level API, read by the gRPC service
  table_engines_test qdx_tbl_test tbl_svc_test devapi_tbl_svc_test
  # IPC, metrics, the state stores
  zovipc_test metrics_api_test metrics_segment_test shmstore_test
  # event threads, plain threads, timers, lock-free queues, logging
  loopthread_test workthreads_test tickthread_test waitfreering_test agentlog_test
  # the kernel stand-in's worlds, timers, helper queues and locks
  hyksim_sched_test)

add_custom_target(thread_tests)
set_property(GLOBAL PROPERTY SDK_THREAD_TESTS_SEEN "")

# Called by sdk_test for each test it declares.
function(_sdk_thread_test name)
  if(name IN_LIST SDK_THREAD_TESTS)
    set_tests_properties(${name} PROPERTIES LABELS threads)
    add_dependencies(thread_tests ${name})
    set_property(GLOBAL APPEND PROPERTY SDK_THREAD_TESTS_SEEN ${name})
  endif()
endfunction()

function(sdk_check_thread_tests)
  get_property(seen GLOBAL PROPERTY SDK_THREAD_TESTS_SEEN)
  foreach(name IN LISTS SDK_THREAD_TESTS)
    if(NOT name IN_LIST seen)
      message(FATAL_ERROR "cmake/thread_tests.cmake names ${name}, which no sdk_test declares")
    endif()
  endforeach()
endfunction()
