# cmake -P script: install, then build and run a consumer two ways.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGV}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
set(ENV{CORVANE_PREFERENCES} "${WORK_DIR}/preferences.sqlite3")
set(ENV{CORVANE_HOME} "${WORK_DIR}/app")

# Hidden visibility: the exported classes are there, the adapter's internals are not.
file(GLOB_RECURSE libs "${prefix}/lib*/libtessaline.so")
if(libs)
  list(GET libs 0 lib)
  run(nm -DC --defined-only "${lib}")
  if(NOT LAST_OUTPUT MATCHES "PSendMail::SendMail")
    message(FATAL_ERROR "libtessaline exports no PSendMail::SendMail")
  endif()
  if(LAST_OUTPUT MATCHES " [A-Za-z] tessaline::(mime|platform|html|photo)::")
    message(FATAL_ERROR "libtessaline exports internal symbols")
  endif()
endif()

# The C interface's examples against the installed package: the C one builds with
# the C header alone, the Python one finds the installed library by itself (here
# sent to a port where nothing listens, so it must say why).
file(GLOB example_lists "${prefix}/share/doc/*/examples/CMakeLists.txt")
list(GET example_lists 0 example_list)
get_filename_component(examples "${example_list}" DIRECTORY)
run(${CMAKE_COMMAND} -S "${examples}" -B "${WORK_DIR}/examples-build" "-DCMAKE_PREFIX_PATH=${prefix}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/examples-build")
unset(ENV{TESSALINE_LIBRARY})
execute_process(COMMAND /usr/bin/python3 "${examples}/python/photo_mail.py" 127.0.0.1 1 photo.jpg a@x.test b@x.test
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "TESSALINE_E_NO_SERVER")
  message(FATAL_ERROR "the installed Python example did not reach the installed library (${rc}): ${err}")
endif()

# The installed program finds the installed template set through the library,
# as any host without a set of its own does.
unset(ENV{CORVANE_HOME})
run("${prefix}/bin/tessaline" send --html --to ann@example.org --from me@example.org --text hello
    --eml "${WORK_DIR}/installed.eml")
file(READ "${WORK_DIR}/installed.eml" installed)
if(NOT installed MATCHES "Content-Type: Text/html" OR NOT installed MATCHES "hello")
  message(FATAL_ERROR "the installed program made no HTML mail:\n${installed}")
endif()
set(ENV{CORVANE_HOME} "${WORK_DIR}/app")

# The README's host example, built as printed with strict warnings, sends a photo
# mail to a real server with nothing set but the server.
run(/usr/bin/python3 "${SOURCE_DIR}/tests/packaging/readme_example.py" "${SOURCE_DIR}/README.md" "${prefix}"
    "${SOURCE_DIR}/samples/photo.jpg" "${WORK_DIR}/readme")

# The CMake package.
run(${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${WORK_DIR}/cmake-build" "-DCMAKE_PREFIX_PATH=${prefix}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-build")
run("${WORK_DIR}/cmake-build/consumer")
if(NOT LAST_OUTPUT MATCHES "consumer ok")
  message(FATAL_ERROR "consumer printed: ${LAST_OUTPUT}")
endif()

# pkg-config.
file(GLOB pcdirs "${prefix}/lib*/pkgconfig" "${prefix}/lib/*/pkgconfig")
list(GET pcdirs 0 pcdir)
set(ENV{PKG_CONFIG_PATH} "${pcdir}")
file(GLOB_RECURSE static_lib "${prefix}/lib*/libtessaline.a")
if(static_lib)
  run(pkg-config --static --cflags --libs tessaline)
else()
  run(pkg-config --cflags --libs tessaline)
endif()
string(STRIP "${LAST_OUTPUT}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
string(REGEX REPLACE "/pkgconfig$" "" libdir "${pcdir}")
run(c++ -std=c++17 "${CONSUMER_DIR}/consumer.cpp" -o "${WORK_DIR}/pc-consumer" ${flags} "-Wl,-rpath,${libdir}")
run("${WORK_DIR}/pc-consumer")
if(NOT LAST_OUTPUT MATCHES "consumer ok")
  message(FATAL_ERROR "pkg-config consumer printed: ${LAST_OUTPUT}")
endif()
