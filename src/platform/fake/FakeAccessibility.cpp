#include "FakeAccessibility.h"

std::optional<QString> FakeAccessibility::focusedSelectedText(std::chrono::milliseconds timeout)
{
    readTimeouts.append(timeout);
    return selectedText;
}
