# Build helpers shared by the library, the command-line host, the tests and the
# benchmarks.

option(TESSALINE_WERROR "Treat compiler warnings in our own code as errors" ON)

# The one set of warnings for every target of ours; third-party headers are not
# affected because they come through imported targets as system includes.
#
# But for one kind: GCC judges -Wmaybe-uninitialized after inlining, so it reports
# it inside the standard library's headers, the system-header rule notwithstanding,
# as the optimizer happens to see them: GCC 12 with -O2 and a user's own
# -fsanitize=address,undefined found them in <regex>'s std::function copies and
# stopped the build in four sources (tests/build checks it). It stays a warning, never an error: what inlining makes of a
# library's code is not ours to fix, and a user's flags must not break the build.
function(tessaline_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TESSALINE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
    endif()
  endif()
endfunction()

# Source lists are written out so that a build reads as what it compiles. A list
# that forgets a file in its folder stops the configure step with the file's name,
# instead of leaving the file silently unbuilt.
function(tessaline_check_sources dir)
  file(GLOB _present CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*.cpp")
  set(_listed)
  foreach(f IN LISTS ARGN)
    get_filename_component(_name "${f}" NAME)
    list(APPEND _listed "${_name}")
  endforeach()
  foreach(f IN LISTS _present)
    if(NOT f IN_LIST _listed)
      message(FATAL_ERROR "${dir}/${f} is in no source list: add it to the CMakeLists.txt that builds ${dir}")
    endif()
  endforeach()
endfunction()

# The functions of the C interface, read from its header: every declaration there
# begins with TESSALINE_API and names one tessaline_ function. The module-definition
# file for an MSVC import library and the check of the exported names both come
# from this one list, so neither can drift from the header.
function(tessaline_c_functions header out_var)
  file(READ "${header}" _text)
  string(REGEX MATCHALL "TESSALINE_API[^;(]*[ *]tessaline_[a-z0-9_]+\\(" _decls "${_text}")
  set(_names)
  foreach(d IN LISTS _decls)
    string(REGEX MATCH "tessaline_[a-z0-9_]+\\($" _name "${d}")
    string(REGEX REPLACE "\\($" "" _name "${_name}")
    list(APPEND _names "${_name}")
  endforeach()
  list(SORT _names)
  set(${out_var} "${_names}" PARENT_SCOPE)
endfunction()
