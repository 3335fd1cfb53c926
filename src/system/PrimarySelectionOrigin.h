#pragma once

#include <QtGlobal>

#include <optional>

// Whether the primary selection belongs to the application in front, where
// the window system does not name its owner (Wayland). The primary selection
// holds whatever was selected last anywhere; it is taken only when it was set
// while the application focused now had the focus, so another program's old
// selection never passes for this one's. Fed with the focus changes and the
// selection changes in the order they are reported.
class PrimarySelectionOrigin
{
public:
    // `application` (a process id) has the focus now; nullopt when no
    // application we can name has it (our own window, or a program that is
    // not on the accessibility bus).
    void focusChanged(std::optional<qint64> application);
    // The primary selection was set or cleared.
    void selectionChanged();

    // Whether the primary selection was set while `focused` (as read now;
    // nullopt: none we can name) had the focus: set in an earlier spell of
    // that application's focus, or since the last focus change when the
    // application is the one last reported.
    bool isFrom(std::optional<qint64> focused) const;

private:
    std::optional<qint64> m_focused;
    // Counts the focus changes.
    quint64 m_spell = 0;
    // Of the last selection change; nullopt before the first.
    std::optional<quint64> m_selectionSpell;
    std::optional<qint64> m_setter;
};
