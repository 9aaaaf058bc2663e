# hyk_module(NAME SOURCES ...): a kernel module, a shared object in the
# build tree's modules/ (never lib/: a module exports init_module,
# cleanup_module and its tables, which the libraries' export checks must not
# see), loaded by the kernel stand-in with dlopen, RTLD_LOCAL. C++ without
# exceptions or RTTI, everything hidden but what the module shows the
# kernel, its own references bound inside it (-Bsymbolic), and the module
# stub for its own hyk_ModuleCurrentID. After the link a check refuses an
# undefined symbol that is not a kernel name (a non-C++ symbol the kernel's
# libraries define), a mem* routine, __stack_chk_fail or a sanitizer's;
# UNCHECKED leaves it out (for the check's own test).
set(HYK_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)
set(HYK_KERNEL_LIBRARIES libhyksim libhykbase)
set(HYK_MODULE_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_module_symbols.sh)

function(hyk_module name)
  cmake_parse_arguments(A "UNCHECKED" "" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES} ${HYK_MODULE_STUB})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${HYK_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  set(kernel_files "")
  foreach(lib IN LISTS HYK_KERNEL_LIBRARIES)
    target_include_directories(${name} PRIVATE
      $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    add_dependencies(${name} ${lib})
    list(APPEND kernel_files $<TARGET_FILE:${lib}>)
  endforeach()
  if(A_UNCHECKED)
    return()
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${HYK_MODULE_CHECK} $<TARGET_FILE:${name}> ${kernel_files}
    VERBATIM)
endfunction()
