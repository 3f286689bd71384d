// The discovery's fetch (discovery/Fetch.h) over the library's HTTP client
// (http/Fetch.h): its certificate checks, its body limit of 1 MiB, the request's proxy.
#ifndef TESSALINE_DISCOVERY_WEBFETCH_H
#define TESSALINE_DISCOVERY_WEBFETCH_H

#include "discovery/Fetch.h"

namespace tessaline {
namespace discovery {

Fetch WebFetch();

}  // namespace discovery
}  // namespace tessaline

#endif
