#include "FakeHotKeyBackend.h"

#include <algorithm>

bool FakeHotKeyBackend::registerHotKey(const QString &name, QKeyCombination combination)
{
    ++m_registerCount;
    m_registrations.removeIf([&name](const Registration &r) { return r.name == name; });
    const bool registeredHere = std::any_of(
        m_registrations.cbegin(), m_registrations.cend(), [&](const Registration &r) { return r.combination == combination; });
    if (registeredHere || m_taken.contains(combination)) {
        return false;
    }
    m_registrations.append({ name, combination });
    return true;
}

void FakeHotKeyBackend::unregisterAll()
{
    m_registrations.clear();
}

bool FakeHotKeyBackend::press(QKeyCombination combination)
{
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
