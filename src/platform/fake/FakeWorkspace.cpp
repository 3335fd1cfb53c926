#include "FakeWorkspace.h"

void FakeWorkspace::activate(const RunningApplication &application)
{
    activations.append({ application, std::chrono::steady_clock::now() });
    active = application;
}
