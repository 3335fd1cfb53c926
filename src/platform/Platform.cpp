/*
 * Hands out one process-wide PlatformServices, built on first use, by reference for callers to
 * fill.
 */
#include "Platform.h"

namespace Platform {

PlatformServices &services()
{
    static PlatformServices instance;
    return instance;
}

}
