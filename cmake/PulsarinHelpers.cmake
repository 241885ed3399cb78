# Helpers shared by the library, test, benchmark and fuzz folders.

# pulsarin_library(NAME DEPS dep...)
# A static library made of every .cpp/.c file in the calling folder and its internal/ folder.
# A folder with no sources yet becomes an interface library, so that its dependents link either way.
function(pulsarin_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
    ${CMAKE_CURRENT_SOURCE_DIR}/internal/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/internal/*.c)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# pulsarin_test_binary(NAME FOLDER DEPS dep...)
# One GoogleTest binary from tests/FOLDER/*_test.cpp (and its helper .cpp files), its tests listed in CTest
# as FOLDER/Suite.Test with the label FOLDER (a regular expression selects labels: `ctest -L netlib` runs every
# layer of the network library, netlib/crypto to netlib/smtp).
# Tests are discovered when ctest runs, so building never runs a test binary.
function(pulsarin_test_binary name folder)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # A sanitizer build runs the same tests several times slower (the address build unoptimised, too): each
  # test gets four times as long.
  if(PULSARIN_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} pulsarin_test_support GTest::gmock)
  # The test sources are compiled with light optimisation: the code under test keeps the libraries' flags, and
  # the expanded test macros compile a third faster than at -O2 (which matters on a two-core CI machine).
  # -O1 sees fewer paths than -O2, so its "may be used uninitialised" guesses stay warnings here.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1
      -Wno-error=maybe-uninitialized>)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Tests reach into the libraries' state on one thread (a host's fields without the manager's lock); the
    # lock rules are checked where the libraries are built.
    target_compile_options(${name} PRIVATE -Wno-thread-safety-analysis)
  endif()
  # NO_PRETTY_VALUES: every value-parameterised suite names its cases itself, so a case's test name is that
  # name alone, without the printed value the listing adds ("  # GetParam() = ...").
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${folder}
    TEST_PREFIX "${folder}/")
endfunction()

# pulsarin_all_targets(OUT)
# Every target defined so far, in this folder and below, except interface libraries and utility targets.
function(pulsarin_all_targets out)
  set(_pending ${CMAKE_CURRENT_SOURCE_DIR})
  set(_targets "")
  while(_pending)
    list(POP_FRONT _pending _dir)
    get_property(_t DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(_sub DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _targets ${_t})
    list(APPEND _pending ${_sub})
  endwhile()
  set(_built "")
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY" AND NOT _type STREQUAL "UTILITY")
      list(APPEND _built ${_target})
    endif()
  endforeach()
  set(${out} ${_built} PARENT_SCOPE)
endfunction()

# pulsarin_compile_alone_what_clashes_in_batches()
# Xlib's headers define macros with everyday names (None, Bool, Status, Success), which would rewrite the code
# of every file after them in a batch, and glibc's <net/if.h> clashes with the kernel's <linux/if.h> that a
# netlink file earlier in a batch brings in: a source file that includes either (Xlib directly or through
# tests/support/xlib.h) is compiled on its own. Called once, after every target is defined.
function(pulsarin_compile_alone_what_clashes_in_batches)
  pulsarin_all_targets(_targets)
  foreach(_target IN LISTS _targets)
    get_target_property(_srcs ${_target} SOURCES)
    get_target_property(_dir ${_target} SOURCE_DIR)
    foreach(_src IN LISTS _srcs)
      if(NOT _src MATCHES "\\.(cpp|c)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH _src BASE_DIRECTORY ${_dir} OUTPUT_VARIABLE _path)
      if(NOT EXISTS ${_path})
        continue()
      endif()
      file(STRINGS ${_path} _clash REGEX "^#include [<\"](X11/|gdk/gdkx\\.h|gtk/gtkx\\.h|tests/support/xlib\\.h|net/if\\.h)")
      if(_clash)
        set_source_files_properties(${_path} TARGET_DIRECTORY ${_target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# pulsarin_link_leak_suppressions()
# In an address-sanitizer build every program (the two programs, the tools, the test, fuzz and replay
# programs, the build's own generators) carries the one list of leaks that are not ours
# (cmake/leak_suppressions.cpp). Called once, after every target is defined.
function(pulsarin_link_leak_suppressions)
  add_library(pulsarin_leak_suppressions OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/cmake/leak_suppressions.cpp)
  pulsarin_all_targets(_targets)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      target_link_libraries(${_target} PRIVATE pulsarin_leak_suppressions)
    endif()
  endforeach()
endfunction()
