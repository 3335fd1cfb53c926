/*
 * Times SelectionService with the pauses it takes when built without any, waited out in full.
 * First comes a capture with Shift held throughout and a copy key that never changes the
 * clipboard. It must wait through every modifier poll before posting Ctrl+C, then through every
 * clipboard poll before reporting nothing selected. Then comes a replacement into the editor while
 * the mailer is in front. It must activate the editor, pause before pasting, and pause again
 * before restoring the user's clipboard. Times come from steady_clock and from the post and
 * activation times the fakes record.
 */
#include "FakeAccessibility.h"
#include "FakeClipboard.h"
#include "FakeKeyEvents.h"
#include "FakeWorkspace.h"
#include "SelectionService.h"

#include <QCoroTask>
#include <QTest>

#include <chrono>

using Clock = std::chrono::steady_clock;

namespace {

const RunningApplication editor { 101, 0x400001, QStringLiteral("Editor") };
const RunningApplication mailer { 202, 0x600001, QStringLiteral("Mailer") };
// Of the key and clipboard polls.
constexpr int modifierPauses = 30;
// The checks below assume 20 ms per poll, so 25 polls come to at least 500 ms before slack.
constexpr int copyPolls = 25;
// Loose: a timer never fires early by more than rounding.
constexpr int slackMs = 15;

// Whole milliseconds, truncated, from one steady-clock point to another.
qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}

// The program's own pauses, waited out in full: the unit tests of the
// selection service run on short ones.
class TestSelectionPauses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What the program waits: the keys held throughout, no copy arriving,
    // then a replacement into an application that is not in front.
    void programPausesAreTheRealOnes()
    {
        FakeAccessibility accessibility;
        FakeClipboard clipboard;
        FakeKeyEvents keyEvents;
        FakeWorkspace workspace;
        workspace.active = editor;
        SelectionService::Services services;
        services.accessibility = &accessibility;
        services.clipboard = &clipboard;
        services.keyEvents = &keyEvents;
        services.workspace = &workspace;
        // With this false, the copy is never tried and no key is posted, so it must be true for
        // the copy path to run.
        services.clipboardWorksUnfocused = true;
        const SelectionService program(services);
        clipboard.setExternalString(QStringLiteral("mine"));
        // Shift held with no release time, so every modifier poll sees it and Ctrl+C goes out only
        // after all of them.
        keyEvents.holdModifiers(Qt::ShiftModifier, std::nullopt);

        const Clock::time_point start = Clock::now();
        // Nothing answers the copy key, so the capture runs out of clipboard polls and reports
        // nothingSelected.
        const auto result = QCoro::waitFor(program.captureSelection(true));
        const Clock::time_point end = Clock::now();
        QCOMPARE(std::get<SelectionService::CaptureError>(result), SelectionService::CaptureError::nothingSelected());
        QCOMPARE(keyEvents.keystrokes.size(), 1);
        const qint64 keysMs = msBetween(start, keyEvents.keystrokes.first().postedAt);
        const qint64 pollsMs = msBetween(keyEvents.keystrokes.first().postedAt, end);
        qInfo("waited %lld ms for the keys, polled %lld ms", static_cast<long long>(keysMs), static_cast<long long>(pollsMs));
        // Traced: 30 pauses of 20 ms make 600 ms, so the wait must reach 585 ms with the 15 ms
        // slack.
        QVERIFY2(keysMs >= modifierPauses * 20 - slackMs, QByteArray::number(keysMs));
        // Traced: 25 polls of 20 ms make 500 ms, so at least 485 ms.
        QVERIFY2(pollsMs >= copyPolls * 20 - slackMs, QByteArray::number(pollsMs));

        // Keys released so the paste waits on nothing held; keystrokes cleared so the paste is the
        // first entry.
        keyEvents.holdModifiers(Qt::NoModifier, std::nullopt);
        keyEvents.keystrokes.clear();
        // With the mailer in front, the editor must be activated before the paste.
        workspace.active = mailer;
        QCOMPARE(QCoro::waitFor(program.replaceSelection(QStringLiteral("plain words"), editor, true)), std::nullopt);
        const Clock::time_point restored = Clock::now();
        QCOMPARE(keyEvents.keystrokes.size(), 1);
        // This test makes no earlier activation, so the first one recorded belongs to this
        // replace.
        const qint64 settleMs = msBetween(workspace.activations.first().at, keyEvents.keystrokes.first().postedAt);
        const qint64 restoreMs = msBetween(keyEvents.keystrokes.first().postedAt, restored);
        qInfo("pasted %lld ms after activating, restored %lld ms after pasting", static_cast<long long>(settleMs),
            static_cast<long long>(restoreMs));
        // At least 135 ms must pass between activating and pasting.
        QVERIFY2(settleMs >= 150 - slackMs, QByteArray::number(settleMs));
        // At least 435 ms must pass after the paste before the restore finishes.
        QVERIFY2(restoreMs >= 450 - slackMs, QByteArray::number(restoreMs));
        // The restore brought back the user's own text.
        QCOMPARE(clipboard.currentString(), std::optional(QStringLiteral("mine")));
    }
};

QTEST_GUILESS_MAIN(TestSelectionPauses)
#include "tst_selectionpauses.moc"
