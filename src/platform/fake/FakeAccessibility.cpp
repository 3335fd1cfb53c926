#include "FakeAccessibility.h"

QCoro::Task<std::optional<QString>> FakeAccessibility::focusedSelectedText(std::chrono::milliseconds timeout)
{
    readTimeouts.append(timeout);
    co_return selectedText;
}
