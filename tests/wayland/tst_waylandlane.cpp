// The Wayland lane this runs in (scripts/wayland-session.sh kde|gnome), as
// the product's tests will use it: a GTK 3 and a Qt 6 field on Wayland get the
// keyboard, the key injector's keys reach them, their selection can be read
// over AT-SPI, and the RemoteDesktop portal pastes what wl-copy put on the
// clipboard.
#include "DrivenPrograms.h"
#include "Lane.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

using namespace DrivenPrograms;

namespace {

const QString helpers = QStringLiteral(WAYLAND_HELPERS_DIR);

QString helper(const QString &name)
{
    return helpers + u'/' + name;
}

// Reads the field's "text" lines until one says `expected`; the last one seen.
QString waitForText(QProcess *field, const QString &expected, int timeoutMs = 10000)
{
    QString last;
    QElapsedTimer waited;
    waited.start();
    while (last != expected && waited.elapsed() < timeoutMs) {
        const std::optional<QByteArray> line = waitForLine(field, "text ", int(timeoutMs - waited.elapsed()));
        if (!line) {
            break;
        }
        last = QString::fromUtf8(QByteArray::fromPercentEncoding(*line));
    }
    return last;
}

// The focused text object of an application with a selection, as AT-SPI tells it.
std::optional<QJsonObject> focusedSelection(const QString &application)
{
    const QByteArray lines = readProgram(python, { helper(u"atspi-texts.py"_s), application });
    for (const QByteArray &line : lines.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value(u"focused"_s).toBool() && object.contains(u"selection"_s)) {
            return object;
        }
    }
    return std::nullopt;
}

}

class TestWaylandLane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void fieldTakesFocusAndInjectedKeys_data();
    void fieldTakesFocusAndInjectedKeys();
    void selectionIsReadOverAccessibility_data();
    void selectionIsReadOverAccessibility();
    void remoteDesktopPastesTheClipboard_data();
    void remoteDesktopPastesTheClipboard();

private:
    QProcess *startField();
    bool inject(const QStringList &actions);

    QString m_lane;
    QString m_injector;
    std::unique_ptr<QProcess> m_remoteDesktop;
    ChildPrograms m_children;
};

void TestWaylandLane::initTestCase()
{
    m_lane = qEnvironmentVariable("TRALVENTO_WAYLAND_LANE");
    if (m_lane.isEmpty()) {
        QSKIP("runs inside scripts/wayland-session.sh kde|gnome");
    }
    m_injector = qEnvironmentVariable("TRALVENTO_KEY_INJECTOR");
    QVERIFY2(QFileInfo(m_injector).isExecutable(), qPrintable(m_injector));

    // One RemoteDesktop session for all tests, opened before any field maps,
    // as the resident program would. GNOME asks the user first.
    m_remoteDesktop = std::make_unique<QProcess>();
    m_remoteDesktop->setProcessChannelMode(QProcess::MergedChannels);
    m_remoteDesktop->start(python, { helper(u"remote-desktop.py"_s) });
    QVERIFY(m_remoteDesktop->waitForStarted());
    QProcess *dialogClick = nullptr;
    if (m_lane == u"gnome") {
        dialogClick = m_children.start(python,
            { helper(u"atspi-click.py"_s), u"--timeout"_s, u"60"_s, u"xdg-desktop-portal-gnome"_s, u"Allow remote interaction:check box"_s,
                u"Share:push button"_s });
    }
    const std::optional<QByteArray> devices = waitForLine(m_remoteDesktop.get(), "started ", 90000);
    QVERIFY2(devices, dialogClick ? dialogClick->readAllStandardError().constData() : "no dialog was expected");
    QCOMPARE(devices->toInt() & 1, 1);
    if (dialogClick) {
        QVERIFY(dialogClick->waitForFinished(10000));
        QCOMPARE(dialogClick->exitCode(), 0);
    }
    cleanup();
}

void TestWaylandLane::cleanupTestCase()
{
    if (m_remoteDesktop) {
        m_remoteDesktop->closeWriteChannel();
        if (!m_remoteDesktop->waitForFinished(5000)) {
            m_remoteDesktop->kill();
            m_remoteDesktop->waitForFinished(5000);
        }
    }
    // wl-copy's server goes once the clipboard is cleared.
    if (!m_lane.isEmpty()) {
        QProcess::execute(u"wl-copy"_s, { u"--clear"_s });
    }
}

void TestWaylandLane::cleanup()
{
    m_children.endAll();
}

// The row's field on Wayland holding fieldText with `selected` selected, once
// it has the keyboard; nullptr if it does not get it.
QProcess *TestWaylandLane::startField()
{
    QFETCH(QString, script);
    QFETCH(QString, backend);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(backend, u"wayland"_s);
    const QString name = u"tralvento-lane-"_s + QFileInfo(script).baseName();
    QProcess *field = m_children.start(python,
        { helper(script), name, fieldText, QString::number(fieldText.indexOf(selected)), QString::number(selected.size()) }, environment);
    if (waitForLine(field, "platform ", 20000) != std::optional(QByteArray("wayland"))) {
        qWarning("the field does not run on Wayland");
        return nullptr;
    }
    if (!waitForLine(field, "ready", 20000)) {
        qWarning("the field does not get the keyboard");
        return nullptr;
    }
    return field;
}

bool TestWaylandLane::inject(const QStringList &actions)
{
    return QProcess::execute(m_injector, actions) == 0;
}

void TestWaylandLane::fieldTakesFocusAndInjectedKeys_data()
{
    addLaneFields();
}

void TestWaylandLane::fieldTakesFocusAndInjectedKeys()
{
    QProcess *field = startField();
    QVERIFY(field);

    // Typed over the selection, Shift for the capital.
    QVERIFY(inject({ u"type:Ab"_s }));
    QCOMPARE(waitForText(field, u"we Ab synergies today"_s), u"we Ab synergies today"_s);
    // A named key, then a character the US layout puts on Shift.
    QVERIFY(inject({ u"key:End"_s, u"type:!"_s }));
    QCOMPARE(waitForText(field, u"we Ab synergies today!"_s), u"we Ab synergies today!"_s);
    // A combination holds its modifier: Ctrl+A selects everything.
    QVERIFY(inject({ u"combo:ctrl+a"_s, u"type:z"_s }));
    QCOMPARE(waitForText(field, u"z"_s), u"z"_s);

    // A key that is not understood sends nothing.
    QCOMPARE(QProcess::execute(m_injector, { u"type:y"_s, u"key:NoSuchKey"_s }), 2);
    QCOMPARE(QProcess::execute(m_injector, { u"combo:ctrl+"_s }), 2);
    QVERIFY(inject({ u"type:x"_s }));
    QCOMPARE(waitForText(field, u"zx"_s), u"zx"_s);
}

void TestWaylandLane::selectionIsReadOverAccessibility_data()
{
    addLaneFields();
}

void TestWaylandLane::selectionIsReadOverAccessibility()
{
    QProcess *field = startField();
    QVERIFY(field);
    QFETCH(QString, script);
    const QString name = u"tralvento-lane-"_s + QFileInfo(script).baseName();

    // The field registers on the accessibility bus on its own time.
    std::optional<QJsonObject> found;
    QTRY_VERIFY_WITH_TIMEOUT((found = focusedSelection(name)).has_value(), 20000);
    QCOMPARE(found->value(u"selection"_s).toString(), selected);
    QCOMPARE(found->value(u"selectionStart"_s).toInt(), int(fieldText.indexOf(selected)));
    QCOMPARE(found->value(u"selectionEnd"_s).toInt(), int(fieldText.indexOf(selected) + selected.size()));
    QCOMPARE(found->value(u"text"_s).toString(), fieldText);
}

void TestWaylandLane::remoteDesktopPastesTheClipboard_data()
{
    addLaneFields();
}

void TestWaylandLane::remoteDesktopPastesTheClipboard()
{
    QFETCH(QString, script);
    // Before the field maps: without data-control (mutter) wl-copy takes the
    // keyboard for a moment to set the clipboard.
    const QString words = u"plain words from "_s + script;
    QCOMPARE(QProcess::execute(u"wl-copy"_s, { words }), 0);
    QProcess *field = startField();
    QVERIFY(field);

    m_remoteDesktop->write("combo:ctrl+v\n");
    QCOMPARE(waitForLine(m_remoteDesktop.get(), "sent ", 10000), std::optional(QByteArray("combo:ctrl+v")));
    const QString pasted = u"we "_s + words + u" synergies today"_s;
    QCOMPARE(waitForText(field, pasted), pasted);
}

QTEST_GUILESS_MAIN(TestWaylandLane)
#include "tst_waylandlane.moc"
