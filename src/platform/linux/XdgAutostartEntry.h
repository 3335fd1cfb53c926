#pragma once

#include "AutostartService.h"

#include <QStringList>

// Launch at login as an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/org.tralvento.Tralvento.desktop. The entry
// counts as enabled when it exists, runs this program and is neither hidden
// nor disabled; an entry whose program is gone counts as disabled, and
// registering again rewrites it.
class XdgAutostartEntry : public AutostartService
{
public:
    // `program` is the executable the entry starts and `arguments` what it
    // passes; the check for "runs this program" compares the program only.
    explicit XdgAutostartEntry(const QString &autostartDirectory = defaultAutostartDirectory(), const QString &program = currentProgram(),
        const QStringList &arguments = {});

    static QString defaultAutostartDirectory();
    // The launcher that started this process (TRALVENTO_PROGRAM, an absolute
    // path to an executable), otherwise this executable.
    static QString currentProgram();
    static QString entryFileName();

    QString entryPath() const;

    bool isEnabled() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

private:
    QString m_directory;
    QString m_program;
    QStringList m_arguments;
};
