#pragma once

#include <QObject>

#include <functional>

// Asks the session bus, without waiting, whether a tray that hosts
// StatusNotifierItems is there: org.kde.StatusNotifierWatcher with a host
// registered.
class StatusNotifierHostQuery
{
public:
    // `answer` runs once, on this thread, unless this object goes first;
    // false also when nothing answers.
    void ask(std::function<void(bool hostRegistered)> answer);

private:
    // Owns the calls under way.
    QObject m_calls;
};
