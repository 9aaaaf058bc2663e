# The build's configuration directory SDK_CONF_DIR: a link to every file of
# the bundled conf/ at the same relative path, so that the MPU program sets
# that the build assembles (conf/vamir/<set>_asm/) join the bundled files
# there without writing into the sources. The run command and the tests
# point CONFIG_PATH at it.
file(GLOB_RECURSE bundled_conf CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/conf
  ${CMAKE_SOURCE_DIR}/conf/*)
foreach(rel IN LISTS bundled_conf)
  get_filename_component(dir ${SDK_CONF_DIR}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/conf/${rel} ${SDK_CONF_DIR}/${rel} SYMBOLIC)
endforeach()
