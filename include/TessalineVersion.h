// The library's version and the versions of the libraries it runs with, for a
// host's "about" box and for bug reports.
//
// Both texts are made once, on first use, and live as long as the process; any
// thread may call. Neither function throws.
#ifndef TESSALINE_VERSION_H
#define TESSALINE_VERSION_H

#include "TessalineExport.h"

// The library's own version, "MAJOR.MINOR.PATCH", as the loaded library file was built.
extern "C" TESSALINE_API const char* TessalineVersion();

// One line per library the loaded library file runs with, "name version\n", in a
// fixed order: the network and TLS layer, the preference store, then one line per
// image decoder. Where a library can say which version is loaded, that version is
// given; otherwise the one built against, marked "(built with)".
extern "C" TESSALINE_API const char* TessalineComponentVersions();

#endif
