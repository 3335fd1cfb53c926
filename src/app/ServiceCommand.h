#pragma once

#include <QStringList>

#include <optional>

class SessionBusService;

// `tralvento service [TEXT...]`: hands the text (the arguments joined by
// single spaces, or standard input when there are none) to the running
// instance through its D-Bus translate entry, which translates it in the
// panel. Exit code 1 when no instance is running, or when the text is longer
// than the instance takes (SessionBusService::maxTextBytes): it is refused
// whole, never cut.
class ServiceCommand
{
public:
    static QString name();

    // Yields the exit code when the arguments end the command (help, misuse,
    // standard input too long); nullopt when it should run. Reads standard
    // input when no text is given, no further than past the limit.
    std::optional<int> parse(const QStringList &arguments);

    // Blocks for a few seconds at most.
    int run(SessionBusService &bus);

    QString text() const { return m_text; }

private:
    QString m_text;
};
