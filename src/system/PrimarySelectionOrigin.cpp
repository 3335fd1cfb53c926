/*
 * Counts focus spells to tell which application had the focus when the primary selection was set.
 */
#include "PrimarySelectionOrigin.h"

void PrimarySelectionOrigin::focusChanged(std::optional<qint64> application)
{
    if (application != m_focused) {
        m_focused = application;
        // Repeated reports of the same application start no new spell.
        ++m_spell;
    }
}

void PrimarySelectionOrigin::selectionChanged()
{
    m_selectionSpell = m_spell;
    m_setter = m_focused;
}

bool PrimarySelectionOrigin::isFrom(std::optional<qint64> focused) const
{
    if (!m_selectionSpell) {
        return false;
    }
    if (focused && m_setter == focused) {
        return true;
    }
    return *m_selectionSpell == m_spell && focused == m_focused;
}
