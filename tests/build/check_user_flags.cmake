# Builds one probe source per case with the project's warning rule and the flags of
# the case, and checks that the build passes or fails as the case says.
#   cmake -DSOURCE_DIR=... -DPROBE_DIR=... -DWORK_DIR=... -DCXX=... -P check_user_flags.cmake
cmake_policy(SET CMP0007 NEW)   # an empty field (no flags) is a field
set(cases
  # source|CMAKE_CXX_FLAGS|build type|builds
  "standard_regex.cpp|-fsanitize=address,undefined|RelWithDebInfo|yes"
  "standard_regex.cpp||RelWithDebInfo|yes"
  "own_warning.cpp|-fsanitize=address,undefined|RelWithDebInfo|no"
  "own_warning.cpp||Debug|no")
set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 source)
  list(GET fields 1 flags)
  list(GET fields 2 type)
  list(GET fields 3 wanted)
  math(EXPR index "${index} + 1")
  set(dir "${WORK_DIR}/${index}")
  file(REMOVE_RECURSE "${dir}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${PROBE_DIR}" -B "${dir}" -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_BUILD_TYPE=${type} "-DCMAKE_CXX_FLAGS=${flags}" -DTESSALINE_SOURCE_DIR=${SOURCE_DIR}
      -DPROBE_SOURCE=${PROBE_DIR}/${source}
    RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT configured EQUAL 0)
    string(APPEND failures "${source} [${flags}] ${type}: the probe does not configure:\n${out}\n")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${dir}" RESULT_VARIABLE built OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(built EQUAL 0)
    set(got yes)
  else()
    set(got no)
  endif()
  if(NOT got STREQUAL wanted)
    string(APPEND failures "${source} [${flags}] ${type}: builds ${got}, should be ${wanted}:\n${out}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
