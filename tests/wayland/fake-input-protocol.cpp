// wayland-scanner's glue for the fake-input protocol, compiled as C++: the
// header's extern "C" declarations come first, so the definitions keep their
// external C linkage; the glue's hidden visibility cannot follow them there.
#include "fake-input-client-protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#include "fake-input-protocol.c"
#pragma GCC diagnostic pop
