// The resident program on Wayland, end to end inside a lane
// (scripts/wayland-session.sh kde|gnome): `tralvento service` opens the panel
// over a Wayland field, the panel has the focus, its answer is read over
// AT-SPI, Return pastes it over the field's selection through the
// RemoteDesktop portal and the clipboard holds what it held before; Escape
// and another window taking the focus close it; a key that is not the
// panel's closes it and reaches the field.
#include "DrivenPrograms.h"
#include "Lane.h"
#include "LaneResident.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace DrivenPrograms;

namespace {

const QString helpers = QStringLiteral(WAYLAND_HELPERS_DIR);
const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString sseServer = QStringLiteral(SSE_SERVER_BINARY);
const QString screenReader = QStringLiteral(SCREEN_READER_SCRIPT);

QString helper(const QString &name)
{
    return helpers + u'/' + name;
}

QString spoken()
{
    return QString::fromUtf8(readProgram(python, { screenReader, u"tralvento"_s }));
}

QByteArray clipboard(const QString &type)
{
    return readProgram(u"wl-paste"_s, { u"--no-newline"_s, u"--type"_s, type });
}

QSet<QByteArray> offeredTypes()
{
    const QList<QByteArray> types = readProgram(u"wl-paste"_s, { u"--list-types"_s }).split('\n');
    QSet<QByteArray> offered(types.cbegin(), types.cend());
    offered.remove(QByteArray());
    return offered;
}

QByteArray pngBytes()
{
    // A valid 1x1 PNG, then bytes of every value: nothing may be re-encoded.
    QByteArray bytes
        = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    for (int i = 0; i < 4096; ++i) {
        bytes.append(char(i * 7));
    }
    return bytes;
}

}

class TestWaylandPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void typedKeysReachTheField_data();
    void typedKeysReachTheField();
    void returnReplacesAndTheClipboardComesBack_data();
    void returnReplacesAndTheClipboardComesBack();
    void escapeAndAnotherWindowClose_data();
    void escapeAndAnotherWindowClose();
    void copiedAnswerOutlivesTheProgram_data();
    void copiedAnswerOutlivesTheProgram();

private:
    QProcess *startField(const QString &suffix = {});
    bool inject(const QStringList &actions);
    // On GNOME the portal asks before the first keystroke session.
    QProcess *answerPortalDialog(const QString &button);

    QString m_lane;
    LaneResident m_residentRun;
    QProcess *m_resident = nullptr;
    bool m_portalGranted = false;
    ChildPrograms m_children;
};

void TestWaylandPanel::initTestCase()
{
    m_lane = qEnvironmentVariable("TRALVENTO_WAYLAND_LANE");
    if (m_lane.isEmpty()) {
        QSKIP("runs inside scripts/wayland-session.sh kde|gnome");
    }
    QVERIFY(m_residentRun.start(tralvento, sseServer));
    m_resident = m_residentRun.process();
}

void TestWaylandPanel::cleanupTestCase()
{
    if (m_resident && m_resident->state() == QProcess::Running) {
        m_resident->terminate();
        QVERIFY(m_resident->waitForFinished(10000));
        QCOMPARE(m_resident->exitCode(), 0);
    }
    m_residentRun.stop();
    if (!m_lane.isEmpty()) {
        QProcess::execute(u"wl-copy"_s, { u"--clear"_s });
    }
}

void TestWaylandPanel::cleanup()
{
    m_children.endAll();
}

QProcess *TestWaylandPanel::startField(const QString &suffix)
{
    QFETCH(QString, script);
    QFETCH(QString, backend);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(backend, u"wayland"_s);
    const QString name = u"tralvento-panel-"_s + QFileInfo(script).baseName() + suffix;
    QProcess *field = m_children.start(python,
        { helper(script), name, fieldText, QString::number(fieldText.indexOf(selected)), QString::number(selected.size()) }, environment);
    if (!waitForLine(field, "ready", 20000)) {
        qWarning("the field does not get the keyboard");
        return nullptr;
    }
    return field;
}

bool TestWaylandPanel::inject(const QStringList &actions)
{
    return QProcess::execute(qEnvironmentVariable("TRALVENTO_KEY_INJECTOR"), actions) == 0;
}

QProcess *TestWaylandPanel::answerPortalDialog(const QString &button)
{
    if (m_lane != u"gnome" || m_portalGranted) {
        return nullptr;
    }
    return m_children.start(python,
        { helper(u"atspi-click.py"_s), u"--timeout"_s, u"30"_s, u"xdg-desktop-portal-gnome"_s, u"Allow remote interaction:check box"_s,
            button });
}

// Keys that are not the panel's, each typed into a panel opened anew over
// the same field: every one closes the panel and reaches the field, alone
// and in order. First, so that the first row's keys start the program's
// keyboard session, as a user's first type-through does; the second row's
// field is a new program, which the focus last read does not know.
void TestWaylandPanel::typedKeysReachTheField_data()
{
    addLaneFields();
}

void TestWaylandPanel::typedKeysReachTheField()
{
    QProcess *field = startField(u"-typed"_s);
    QVERIFY(field);
    const QString keys = u"work"_s;
    QProcess *dialog = answerPortalDialog(u"Share:push button"_s);
    QByteArrayList lines;
    for (const QChar key : keys) {
        const QString shown = u"Circle back "_s + key;
        QCOMPARE(QProcess::execute(tralvento, { u"service"_s, shown }), 0);
        QVERIFY(waitForOutput(field, "focus-out", 5000, &lines));
        QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(shown), 10000);
        QVERIFY(inject({ u"key:"_s + key }));
        // The first waits on the portal's dialog on GNOME.
        const std::optional<QByteArray> typed = waitForOutput(field, "key ", 30000, &lines);
        QVERIFY2(typed, qPrintable(u"the field never got "_s + key));
        // GTK names the key "w", Qt "W".
        QCOMPARE(typed->toLower(), "key " + QByteArray(1, key.toLatin1()));
    }
    // Nothing more, before or after any of them.
    waitForOutput(field, "key ", 1000, &lines);
    QByteArrayList typed;
    QString text;
    for (const QByteArray &line : std::as_const(lines)) {
        if (line.startsWith("key ")) {
            typed.append(line.toLower());
        } else if (line.startsWith("text ")) {
            text = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5)));
        }
    }
    QCOMPARE(typed, QByteArrayList({ "key w", "key o", "key r", "key k" }));
    QCOMPARE(text, u"we work synergies today"_s);
    if (dialog) {
        QVERIFY(dialog->waitForFinished(10000));
        QCOMPARE(dialog->exitCode(), 0);
        m_portalGranted = true;
    }
}

void TestWaylandPanel::returnReplacesAndTheClipboardComesBack_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("type");
    QTest::newRow("GTK 3, text") << u"gtk-field.py"_s << u"GDK_BACKEND"_s << u"text/plain"_s;
    QTest::newRow("Qt 6, image") << u"qt-field.py"_s << u"QT_QPA_PLATFORM"_s << u"image/png"_s;
}

void TestWaylandPanel::returnReplacesAndTheClipboardComesBack()
{
    QFETCH(QString, type);
    const QByteArray before = type == u"image/png" ? pngBytes() : QByteArray("the user\xe2\x80\x99s own clipboard");
    {
        // Set before the field maps: without data-control wl-copy takes the
        // keyboard for a moment.
        QProcess copy;
        copy.start(u"wl-copy"_s, { u"--type"_s, type });
        QVERIFY(copy.waitForStarted());
        copy.write(before);
        copy.closeWriteChannel();
        QVERIFY(copy.waitForFinished(5000));
    }
    QProcess *field = startField();
    QVERIFY(field);

    QCOMPARE(QProcess::execute(tralvento, { u"service"_s, selected }), 0);
    // The panel takes the focus from the field.
    QVERIFY(waitForLine(field, "focus-out", 5000));
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(answer), 10000);

    QProcess *dialog = answerPortalDialog(u"Share:push button"_s);
    QVERIFY(inject({ u"key:Return"_s }));
    const QString replaced = u"we "_s + answer + u" synergies today"_s;
    std::optional<QByteArray> text;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        text = waitForLine(field, "text ", 30000 - int(waited.elapsed()));
        if (!text || QString::fromUtf8(QByteArray::fromPercentEncoding(*text)) == replaced) {
            break;
        }
    }
    QVERIFY(text);
    QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(*text)), replaced);
    if (dialog) {
        QVERIFY(dialog->waitForFinished(10000));
        QCOMPARE(dialog->exitCode(), 0);
        m_portalGranted = true;
    }
    // Put back once the paste has had its time.
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(type), before, 5000);
}

void TestWaylandPanel::escapeAndAnotherWindowClose_data()
{
    addLaneFields();
}

void TestWaylandPanel::escapeAndAnotherWindowClose()
{
    QProcess *field = startField();
    QVERIFY(field);

    QCOMPARE(QProcess::execute(tralvento, { u"service"_s, u"Circle back on this"_s }), 0);
    QVERIFY(waitForLine(field, "focus-out", 5000));
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"Circle back on this"_s), 10000);
    QVERIFY(inject({ u"key:Escape"_s }));
    // The focus is back, and Escape went to the panel, not to the field.
    QVERIFY(waitForLine(field, "focus-in", 5000));
    QTRY_VERIFY_WITH_TIMEOUT(!spoken().contains(u"Circle back on this"_s), 5000);
    QVERIFY(!waitForLine(field, "text ", 300));

    QCOMPARE(QProcess::execute(tralvento, { u"service"_s, u"Touch base"_s }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(u"Touch base"_s), 10000);
    // Another window takes the focus, as a click into it does.
    QVERIFY(startField(u"-other"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!spoken().contains(u"Touch base"_s), 5000);
}

// Ctrl+C copies the panel's answer; once the program has quit, a Wayland
// program still pastes it, served by the keeper it handed the clipboard to.
// GNOME's compositor keeps copied text by itself as well; KWin does not.
// Last, with one row: it ends the resident program.
void TestWaylandPanel::copiedAnswerOutlivesTheProgram_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("backend");
    QTest::newRow("GTK 3") << u"gtk-field.py"_s << u"GDK_BACKEND"_s;
}

void TestWaylandPanel::copiedAnswerOutlivesTheProgram()
{
    QProcess *field = startField(u"-copy"_s);
    QVERIFY(field);

    QCOMPARE(QProcess::execute(tralvento, { u"service"_s, selected }), 0);
    QVERIFY(waitForLine(field, "focus-out", 5000));
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(answer), 10000);
    QVERIFY(inject({ u"combo:ctrl+c"_s }));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(clipboard(u"text/plain"_s)), answer, 5000);
    const QSet<QByteArray> types = offeredTypes();

    m_resident->terminate();
    QVERIFY(m_resident->waitForFinished(10000));
    QCOMPARE(m_resident->exitCode(), 0);
    QCOMPARE(QString::fromUtf8(clipboard(u"text/plain;charset=utf-8"_s)), answer);
    // Every type still offered: GNOME's compositor alone would keep one.
    QCOMPARE(offeredTypes(), types);
}

QTEST_GUILESS_MAIN(TestWaylandPanel)
#include "tst_waylandpanel.moc"
