// wayland-scanner's glue for the data-control protocol, compiled as C++: the
// header's extern "C" declarations come first, so the definitions keep their
// external C linkage; the glue's hidden visibility cannot follow them there.
#include "wlr-data-control-unstable-v1-client-protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#include "wlr-data-control-unstable-v1-protocol.c"
#pragma GCC diagnostic pop
