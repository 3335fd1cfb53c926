#pragma once

#include "PlatformServices.h"

#include <QCoroTask>

// The desktop a command (capture, replace, the clipboard keeper) works
// with, as its session has it.
class CommandPlatform
{
public:
    virtual ~CommandPlatform() = default;

    // Learns what is only answered asynchronously (whether the accessibility
    // bus is on, the active application) before a command relies on it.
    virtual QCoro::Task<> prepare() = 0;
    // Valid while this lives.
    virtual PlatformServices services() = 0;
    // Waits, bounded, until the keys the command posted have gone out.
    virtual QCoro::Task<> finish() = 0;
};
