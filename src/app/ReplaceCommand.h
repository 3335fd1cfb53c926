#pragma once

#include "PlatformServices.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

// `tralvento replace [TEXT...]`: pastes the text (the arguments joined by
// single spaces, or standard input when there are none) over the selection of
// the front application, and exits once the clipboard has been put back.
// When nothing can be pasted (no clipboard it may set, keystrokes declined
// or not offered), when the clipboard cannot be saved first, or when it does
// not come back, it says why on standard error and exits with 1.
class ReplaceCommand
{
public:
    static QString name();

    // Yields the exit code when the arguments end the command (help, misuse,
    // no text); nullopt when it should run.
    std::optional<int> parse(const QStringList &arguments);

    // Pastes through `services`, which outlive the task; needs a running event
    // loop.
    QCoro::Task<int> run(PlatformServices services);

    QString text() const { return m_text; }

private:
    // Why no paste can be sent here; nullopt when one can.
    static QCoro::Task<std::optional<QString>> whyNothingCanBePasted(PlatformServices services);

    QString m_text;
};
