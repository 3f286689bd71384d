// Export macro of the Tessaline library.
//
// The library is built with hidden visibility: only what carries TESSALINE_API is
// part of its binary interface. Static builds need no decoration at all.
#ifndef TESSALINE_EXPORT_H
#define TESSALINE_EXPORT_H

// Marks a class, function or variable as part of the library's binary interface.
#if defined(_WIN32)
#  if defined(TESSALINE_BUILDING)
#    define TESSALINE_API __declspec(dllexport)
#  else
#    define TESSALINE_API __declspec(dllimport)
#  endif
#else
#  define TESSALINE_API __attribute__((visibility("default")))
#endif

#endif
