/*
 * Keeps hot key registrations in memory: registerHotKey() first drops any earlier registration or
 * pending answer for the name, then refuses, defers or records. answer() settles a deferred one
 * and signals its result, and press() finds the combination's name and emits activated.
 */
#include "FakeHotKeyBackend.h"

#include <algorithm>

bool FakeHotKeyBackend::registerHotKey(const QString &name, QKeyCombination combination)
{
    ++m_registerCount;
    // Re-registering replaces: "show" on Ctrl+A then Ctrl+B leaves only Ctrl+B, and a refused new
    // call still loses the old one.
    m_registrations.removeIf([&name](const Registration &r) { return r.name == name; });
    m_waiting.remove(name);
    if (!available) {
        return false;
    }
    // Deferred registrations skip the conflict checks until answer() decides.
    if (answersLater) {
        m_waiting.insert(name, combination);
        return true;
    }
    const bool registeredHere = std::any_of(
        m_registrations.cbegin(), m_registrations.cend(), [&](const Registration &r) { return r.combination == combination; });
    // Refused when any name here already holds the combination, or another program took it.
    if (registeredHere || m_taken.contains(combination)) {
        return false;
    }
    m_registrations.append({ name, combination });
    return true;
}

void FakeHotKeyBackend::unregisterAll()
{
    m_registrations.clear();
    m_waiting.clear();
}

QString FakeHotKeyBackend::triggerDescription(const QString &name) const
{
    const bool registered
        = std::any_of(m_registrations.cbegin(), m_registrations.cend(), [&name](const Registration &r) { return r.name == name; });
    return registered ? description : QString();
}

bool FakeHotKeyBackend::answer(const QString &name, bool registered)
{
    const auto it = m_waiting.constFind(name);
    if (it == m_waiting.cend()) {
        return false;
    }
    const QKeyCombination combination = *it;
    m_waiting.erase(it);
    // A refusal only drops the waiting entry, but the signal still reports it.
    if (registered) {
        m_registrations.append({ name, combination });
    }
    Q_EMIT registrationFinished(name, registered);
    return true;
}

bool FakeHotKeyBackend::press(QKeyCombination combination)
{
    // The first registration with the combination is activated.
    const auto it = std::find_if(
        m_registrations.cbegin(), m_registrations.cend(), [&](const Registration &r) { return r.combination == combination; });
    if (it == m_registrations.cend()) {
        return false;
    }
    // A copy: slots may change the registrations.
    const QString name = it->name;
    Q_EMIT activated(name);
    return true;
}
