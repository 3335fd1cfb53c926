#include "ReplaceAfterFocusReturn.h"

#include "Clipboard.h"
#include "KeyEvents.h"
#include "ClipboardSnapshot.h"

#include <QCoroTimer>
#include <QTimer>

namespace {

constexpr QKeyCombination pasteKeys(Qt::ControlModifier, Qt::Key_V);

QCoro::Task<> pause(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

QList<ClipboardItem> plainText(const QString &text)
{
    ClipboardItem item;
    const QByteArray utf8 = text.toUtf8();
    item.insert(QStringLiteral("text/plain"), utf8);
    item.insert(QStringLiteral("text/plain;charset=utf-8"), utf8);
    return { item };
}

}

QString ReplaceAfterFocusReturn::notice(Outcome outcome)
{
    switch (outcome) {
    case Outcome::pasted:
        return {};
    case Outcome::copiedInstead:
        return QStringLiteral("Copied. Press Ctrl+V to paste it.");
    case Outcome::clipboardNotSaved:
        return QStringLiteral("Your clipboard couldn’t be saved in time, so it was left as it is.");
    case Outcome::focusNotBack:
        return QStringLiteral("The app you came from didn’t get the focus back, so nothing was pasted.");
    case Outcome::clipboardNotRestored:
        return QStringLiteral("The text was pasted, but your clipboard couldn’t be put back.");
    }
    return {};
}

QCoro::Task<ReplaceAfterFocusReturn::Outcome> ReplaceAfterFocusReturn::replace(Services services, Durations durations,
    QString text, std::optional<RunningApplication> source, std::function<void()> closePanel)
{
    Clipboard *clipboard = services.clipboard;
    KeyEvents::Access access = KeyEvents::Access::unavailable;
    if (services.keyEvents) {
        QCoro::Task<KeyEvents::Access> preparing = services.keyEvents->prepareKeystrokes();
        access = co_await std::move(preparing);
    }
    if (access != KeyEvents::Access::granted) {
        if (clipboard) {
            QCoro::Task<> clearing = clipboard->clearContents();
            co_await std::move(clearing);
            QCoro::Task<> writing = clipboard->writeItems(plainText(text));
            co_await std::move(writing);
        }
        co_return Outcome::copiedInstead;
    }

    std::optional<ClipboardSnapshot> snapshot;
    if (clipboard) {
        QCoro::Task<std::optional<ClipboardSnapshot>> saving = ClipboardSnapshot::take(*clipboard);
        snapshot = co_await std::move(saving);
        if (!snapshot) {
            co_return Outcome::clipboardNotSaved;
        }
        QCoro::Task<> clearing = clipboard->clearContents();
        co_await std::move(clearing);
        // Transient, so clipboard managers do not keep our stand-in text.
        QCoro::Task<> placing = clipboard->setTransientString(text);
        co_await std::move(placing);
    }
    if (closePanel) {
        closePanel();
    }

    bool back = true;
    if (services.workspace) {
        QCoro::Task<bool> waiting = services.workspace->waitUntilActive(source, durations.focusBack);
        back = co_await std::move(waiting);
    }
    if (back) {
        services.keyEvents->postKeystroke(pasteKeys);
        co_await pause(durations.restore);
    }
    if (snapshot) {
        QCoro::Task<bool> restoring = snapshot->restore(*clipboard);
        const bool restored = co_await std::move(restoring);
        if (!restored) {
            co_return back ? Outcome::clipboardNotRestored : Outcome::focusNotBack;
        }
    }
    co_return back ? Outcome::pasted : Outcome::focusNotBack;
}
