/*
 * Each grab is logged. The first `refusals` attempts fail and leave any earlier grab as it was.
 */
#include "FakeKeyboardGrab.h"

bool FakeKeyboardGrab::grab(quint64 windowId)
{
    attempts.append(windowId);
    if (refusals > 0) {
        --refusals;
        return false;
    }
    m_grabbedWindow = windowId;
    return true;
}

void FakeKeyboardGrab::release()
{
    ++releases;
    m_grabbedWindow.reset();
}
