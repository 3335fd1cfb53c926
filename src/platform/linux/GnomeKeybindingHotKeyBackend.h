#pragma once

#include "HotKeyBackend.h"

#include <QStringList>

using GSettingsBackend = struct _GSettingsBackend;

// Global shortcuts as GNOME custom keybindings (gsd-media-keys), for GNOME
// without the GlobalShortcuts portal. Each is an entry of its own in
// media-keys' custom-keybindings, running `command`, which tells the
// running program over the bus; so presses never arrive as activated().
// The entry outlives the program like any keybinding the user makes: it is
// changed in place on each registration and removed by forgetHotKey().
// A combination another GNOME keybinding holds is refused.
class GnomeKeybindingHotKeyBackend : public HotKeyBackend
{
    Q_OBJECT

public:
    // `settingsBackend` is where the settings live: null for the desktop's
    // own (dconf); tests pass a memory backend.
    explicit GnomeKeybindingHotKeyBackend(
        const QStringList &command, GSettingsBackend *settingsBackend = nullptr, QObject *parent = nullptr);
    ~GnomeKeybindingHotKeyBackend() override;

    // Whether GNOME's custom keybinding schemas are installed.
    static bool isAvailable();

    bool registerHotKey(const QString &name, QKeyCombination combination) override;
    // Leaves the entries: GNOME runs the command, not this program.
    void unregisterAll() override { }
    void forgetHotKey(const QString &name) override;
    QString problem() const override { return m_problem; }

    // The GNOME keybinding other than our entry for `name` that holds
    // `accelerator`, by its name; empty when none does.
    QString holderOf(const QString &accelerator, const QString &name) const;

private:
    QStringList customPaths() const;
    void setCustomPaths(const QStringList &paths);

    QString m_commandLine;
    GSettingsBackend *m_settingsBackend = nullptr;
    QString m_problem;
};
