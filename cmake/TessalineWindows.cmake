# The Windows binaries as a host ships them (MinGW-w64 builds; included before any
# target is made, so that the options below reach every one).

# Nothing beside tessaline.dll: the C++ runtime, libgcc and winpthread are linked
# into every binary of ours, which then import Windows' own DLLs only, and no other
# program's libstdc++-6.dll found on PATH can be loaded in place of the one we were
# built with.
add_link_options(-static)
# Each function and datum in a section of its own, so that the link drops what
# nothing reaches; scripts/windows.sh compiles the dependencies the same way.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)

enable_language(RC)

# tessaline_windows_binary(TARGET FILE_NAME DESCRIPTION): gives TARGET a version
# resource (what installers and a host's "About" box read) and moves its debug
# information into FILE_NAME.debug beside it, which the stripped binary names by a
# debug link: a debugger finds it there, a host ships the binary alone.
function(tessaline_windows_binary target file_name description)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set(TESSALINE_RC_FILE_TYPE VFT_APP)
  else()
    set(TESSALINE_RC_FILE_TYPE VFT_DLL)
  endif()
  set(TESSALINE_RC_FILE_NAME "${file_name}")
  set(TESSALINE_RC_DESCRIPTION "${description}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/version.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc" @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "${file_name}" "${file_name}.debug"
    COMMAND "${CMAKE_OBJCOPY}" --strip-all "--add-gnu-debuglink=${file_name}.debug" "${file_name}"
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>"
    VERBATIM)
  install(FILES "$<TARGET_FILE:${target}>.debug" DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT debug)
endfunction()

# tessaline_windows_import_library(DEF): NAME.lib from NAME.def, the import library
# Microsoft's linker reads (the short import format its own librarian writes),
# installed beside the .def; MinGW hosts link tessaline.dll.a.
function(tessaline_windows_import_library def)
  find_program(TESSALINE_DLLTOOL NAMES llvm-dlltool REQUIRED)
  get_filename_component(_dir "${def}" DIRECTORY)
  get_filename_component(_name "${def}" NAME_WE)
  set(_lib "${_dir}/${_name}.lib")
  add_custom_command(OUTPUT "${_lib}"
    COMMAND "${TESSALINE_DLLTOOL}" -m i386:x86-64 -d "${def}" -l "${_lib}"
    DEPENDS "${def}"
    VERBATIM)
  add_custom_target(${_name}_import_library ALL DEPENDS "${_lib}")
  install(FILES "${_lib}" DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endfunction()
