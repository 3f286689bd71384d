// Export macro of the Tessaline library.
//
// The library is built with hidden visibility: only what carries TESSALINE_API is
// part of its binary interface. On Windows the classes are exported from
// tessaline.dll and imported by its users; a program linking a static build
// defines TESSALINE_STATIC (the CMake package does so for it) and needs no
// decoration at all.
#ifndef TESSALINE_EXPORT_H
#define TESSALINE_EXPORT_H

// Marks a class, function or variable as part of the library's binary interface.
#if defined(_WIN32)
#  if defined(TESSALINE_BUILDING)
#    define TESSALINE_API __declspec(dllexport)
#  elif defined(TESSALINE_STATIC)
#    define TESSALINE_API
#  else
#    define TESSALINE_API __declspec(dllimport)
#  endif
#else
#  define TESSALINE_API __attribute__((visibility("default")))
#endif

#endif
