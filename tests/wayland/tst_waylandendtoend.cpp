// The resident program on Wayland from the shortcut to the paste, inside a
// lane (scripts/wayland-session.sh kde|gnome): a field holds a selection, the
// desktop's own shortcut service delivers Ctrl+Alt+T (KDE: the
// GlobalShortcuts portal; GNOME: gsd-media-keys running `tralvento trigger`),
// the program reads the selection over AT-SPI, the panel takes the focus and
// streams the answer, and Return replaces the selection through the
// RemoteDesktop portal. On GNOME, where the portal asks the user, a declined
// dialog leaves the answer copied with a notice in the panel, and only the
// portal itself can decline.
#include "DrivenPrograms.h"
#include "Lane.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace DrivenPrograms;

namespace {

const QString helpers = QStringLiteral(WAYLAND_HELPERS_DIR);
const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString sseServer = QStringLiteral(SSE_SERVER_BINARY);
const QString screenReader = QStringLiteral(SCREEN_READER_SCRIPT);
const QString replaced = u"we Just say it. synergies today"_s;
const QString copiedNotice = u"Copied. Press Ctrl+V to paste it."_s;

QString spoken()
{
    return QString::fromUtf8(readProgram(python, { screenReader, u"tralvento"_s }));
}

QByteArray clipboardText()
{
    return readProgram(u"wl-paste"_s, { u"--no-newline"_s, u"--type"_s, u"text/plain"_s });
}

bool setClipboardText(const QByteArray &text)
{
    QProcess copy;
    copy.start(u"wl-copy"_s, { u"--type"_s, u"text/plain"_s });
    if (!copy.waitForStarted()) {
        return false;
    }
    copy.write(text);
    copy.closeWriteChannel();
    return copy.waitForFinished(5000) && copy.exitCode() == 0;
}

// The field's text once it reads `expected`, or the last text it had.
std::optional<QString> waitForFieldText(QProcess *field, const QString &expected, int timeoutMs)
{
    std::optional<QString> last;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        const std::optional<QByteArray> text = waitForLine(field, "text ", timeoutMs - int(waited.elapsed()));
        if (!text) {
            break;
        }
        last = QString::fromUtf8(QByteArray::fromPercentEncoding(*text));
        if (*last == expected) {
            break;
        }
    }
    return last;
}

}

class TestWaylandEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void shortcutToReturn_data();
    void shortcutToReturn();
    void declinedPortalCopiesInstead();
    void anotherProgramCannotDecline();

private:
    bool startResident();
    void stopResident();
    QProcess *startField(const QString &script, const QString &backend);
    bool inject(const QStringList &actions) { return QProcess::execute(m_injector, actions) == 0; }
    // Presses the shortcut until the program hears of it: gsd-media-keys
    // takes a moment to pick up a new keybinding and says nothing when it has.
    bool pressShortcut();
    // The request the model was sent, from the server's log of them.
    std::optional<QByteArray> nextRequest(int timeoutMs);
    QProcess *answerPortalDialog(const QString &button);
    // A new program, which the portal asks about afresh, with a GTK field's
    // selection answered in its panel; the field, or nullptr where a step
    // failed.
    QProcess *answerInNewProgram();
    // The windows the portal's dialogs have on screen, one line each.
    QByteArray portalWindows() { return readProgram(python, { helpers + u"/atspi-windows.py"_s, u"xdg-desktop-portal-gnome"_s }); }
    // What the program has said so far, for a failure's message.
    QByteArray residentSaid();

    QString m_lane;
    QString m_injector;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_resident;
    QByteArrayList m_residentSaid;
    bool m_portalAnswered = false;
    ChildPrograms m_children;
};

void TestWaylandEndToEnd::initTestCase()
{
    m_lane = qEnvironmentVariable("TRALVENTO_WAYLAND_LANE");
    if (m_lane.isEmpty()) {
        QSKIP("runs inside scripts/wayland-session.sh kde|gnome");
    }
    m_injector = qEnvironmentVariable("TRALVENTO_KEY_INJECTOR");
    QVERIFY2(QFileInfo(m_injector).isExecutable(), qPrintable(m_injector));
    m_server = std::make_unique<QProcess>();
    m_server->start(sseServer, { u"--delay"_s, u"50"_s, u"Just "_s, u"say "_s, u"it."_s });
    QVERIFY(m_server->waitForStarted());
    QVERIFY(m_server->waitForReadyRead(5000));
    const QByteArray port = m_server->readLine().trimmed();
    QVERIFY(!port.isEmpty());
    // The lane's own configuration folder: GNOME's keybinding is written to
    // the dconf database gsd-media-keys reads.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + u"/.config"_s);
    writeTestServerSettings(config + u"/Tralvento/Tralvento.conf"_s, port);
    QVERIFY(startResident());
}

void TestWaylandEndToEnd::cleanup()
{
    m_children.endAll();
}

void TestWaylandEndToEnd::cleanupTestCase()
{
    stopResident();
    if (m_server) {
        m_server->kill();
        m_server->waitForFinished(5000);
    }
}

QProcess *TestWaylandEndToEnd::answerInNewProgram()
{
    stopResident();
    if (!startResident()) {
        return nullptr;
    }
    QProcess *field = startField(u"gtk-field.py"_s, u"GDK_BACKEND"_s);
    if (!field || !pressShortcut() || !waitForLine(field, "focus-out", 5000)) {
        return nullptr;
    }
    return QTest::qWaitFor([] { return spoken().contains(answer); }, 10000) ? field : nullptr;
}

bool TestWaylandEndToEnd::startResident()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_LOGGING_RULES"_s, u"tralvento.hotkeys.debug=true\ntralvento.capture.debug=true"_s);
    environment.remove(u"TRALVENTO_PLATFORM"_s);
    m_resident = std::make_unique<QProcess>();
    m_resident->setProcessEnvironment(environment);
    m_resident->setProcessChannelMode(QProcess::MergedChannels);
    m_resident->start(tralvento, {});
    m_residentSaid.clear();
    if (!m_resident->waitForStarted(5000)) {
        return false;
    }
    m_portalAnswered = false;
    if (!waitForOutput(m_resident.get(), "Shortcut translate-selection registered", 30000, &m_residentSaid)) {
        qWarning("%s", m_residentSaid.join('\n').constData());
        return false;
    }
    return true;
}

void TestWaylandEndToEnd::stopResident()
{
    if (m_resident && m_resident->state() != QProcess::NotRunning) {
        m_resident->terminate();
        if (!m_resident->waitForFinished(10000)) {
            m_resident->kill();
            m_resident->waitForFinished(5000);
        }
    }
    m_resident.reset();
}

QProcess *TestWaylandEndToEnd::startField(const QString &script, const QString &backend)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(backend, u"wayland"_s);
    const QString name = u"tralvento-road-"_s + QFileInfo(script).baseName();
    QProcess *field = m_children.start(python,
        { helpers + u'/' + script, name, fieldText, QString::number(fieldText.indexOf(selected)), QString::number(selected.size()) },
        environment);
    if (!waitForLine(field, "ready", 20000)) {
        qWarning("the field does not get the keyboard");
        return nullptr;
    }
    return field;
}

bool TestWaylandEndToEnd::pressShortcut()
{
    const QByteArray arrival = m_lane == u"kde" ? "Shortcut pressed: translate-selection" : "requested over the bus";
    for (int attempt = 0; attempt < 15; ++attempt) {
        if (!inject({ u"combo:ctrl+alt+t"_s })) {
            return false;
        }
        if (waitForOutput(m_resident.get(), arrival, 2000, &m_residentSaid)) {
            return true;
        }
    }
    qWarning("%s", m_residentSaid.join('\n').constData());
    return false;
}

QByteArray TestWaylandEndToEnd::residentSaid()
{
    waitForOutput(m_resident.get(), "\n", 100, &m_residentSaid);
    return m_residentSaid.join('\n');
}

std::optional<QByteArray> TestWaylandEndToEnd::nextRequest(int timeoutMs)
{
    return waitForOutput(m_server.get(), "\"body\"", timeoutMs);
}

QProcess *TestWaylandEndToEnd::answerPortalDialog(const QString &button)
{
    if (m_lane != u"gnome" || m_portalAnswered) {
        return nullptr;
    }
    m_portalAnswered = true;
    QStringList clicks { u"--timeout"_s, u"30"_s, u"xdg-desktop-portal-gnome"_s };
    if (button == u"Share"_s) {
        clicks.append(u"Allow remote interaction:check box"_s);
    }
    clicks.append(button + u":push button"_s);
    return m_children.start(python, QStringList { helpers + u"/atspi-click.py"_s } + clicks);
}

void TestWaylandEndToEnd::shortcutToReturn_data()
{
    addLaneFields();
}

void TestWaylandEndToEnd::shortcutToReturn()
{
    const QByteArray before = "the user\xe2\x80\x99s own clipboard";
    // Set before the field maps: without data-control wl-copy takes the
    // keyboard for a moment.
    QVERIFY(setClipboardText(before));
    QFETCH(QString, script);
    QFETCH(QString, backend);
    QProcess *field = startField(script, backend);
    QVERIFY(field);

    QVERIFY(pressShortcut());
    // What the model was asked is what the field has selected.
    const std::optional<QByteArray> request = nextRequest(10000);
    QVERIFY2(request, residentSaid().constData());
    QVERIFY2(request->contains(selected.toUtf8()), request->constData());
    // The panel takes the focus from the field, and shows the answer.
    QVERIFY(waitForLine(field, "focus-out", 5000));
    QTRY_VERIFY_WITH_TIMEOUT(spoken().contains(answer), 10000);

    QProcess *dialog = answerPortalDialog(u"Share"_s);
    QVERIFY(inject({ u"key:Return"_s }));
    QCOMPARE(waitForFieldText(field, replaced, 30000), std::optional(replaced));
    if (dialog) {
        QVERIFY(dialog->waitForFinished(10000));
        QCOMPARE(dialog->exitCode(), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!spoken().contains(answer), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), before, 5000);
}

void TestWaylandEndToEnd::declinedPortalCopiesInstead()
{
    if (m_lane != u"gnome") {
        QSKIP("KDE's portal does not ask a program outside a sandbox");
    }
    QProcess *field = answerInNewProgram();
    QVERIFY2(field, residentSaid().constData());

    QProcess *dialog = answerPortalDialog(u"Cancel"_s);
    QVERIFY(inject({ u"key:Return"_s }));
    QVERIFY(dialog->waitForFinished(30000));
    QCOMPARE(dialog->exitCode(), 0);
    // The user is told, in the panel, and the answer waits on the clipboard.
    QTRY_VERIFY2_WITH_TIMEOUT(spoken().contains(copiedNotice), residentSaid().constData(), 10000);
    QCOMPARE(clipboardText(), answer.toUtf8());
    QVERIFY(!waitForFieldText(field, replaced, 500));
}

// While the permission dialog waits for the user, another program on the bus
// sends "declined" on the request's path: the program waits on for the
// portal's own answer, and the user's Share pastes.
void TestWaylandEndToEnd::anotherProgramCannotDecline()
{
    if (m_lane != u"gnome") {
        QSKIP("KDE's portal does not ask a program outside a sandbox");
    }
    QProcess *field = answerInNewProgram();
    QVERIFY2(field, residentSaid().constData());

    QProcess *spoofer
        = m_children.start(python, { helpers + u"/portal-spoof.py"_s, u"org.freedesktop.portal.RemoteDesktop"_s, u"Start"_s, u"1"_s });
    QVERIFY(waitForLine(spoofer, "watching", 10000));
    QVERIFY(inject({ u"key:Return"_s }));
    QVERIFY2(waitForLine(spoofer, "spoofed ", 30000), residentSaid().constData());
    QTRY_VERIFY_WITH_TIMEOUT(!portalWindows().isEmpty(), 10000);
    QProcess *dialog = answerPortalDialog(u"Share"_s);
    QCOMPARE(waitForFieldText(field, replaced, 30000), std::optional(replaced));
    QVERIFY(dialog->waitForFinished(10000));
    QCOMPARE(dialog->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(portalWindows(), QByteArray(), 5000);
}

QTEST_GUILESS_MAIN(TestWaylandEndToEnd)
#include "tst_waylandendtoend.moc"
