# Build helpers shared by the library, the command-line host, the tests and the
# benchmarks.

option(TESSALINE_WERROR "Treat compiler warnings in our own code as errors" ON)

# The one set of warnings for every target of ours; third-party headers are not
# affected because they come through imported targets as system includes.
function(tessaline_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TESSALINE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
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
