// The resident program's capture on Wayland where the accessibility bus
// does not give the selection: the copy through the desktop's keystroke
// session with the user's clipboard put back; terminals, on the bus and off
// it, whose program must survive; and the shortcut pressed again over the
// open panel. And the program's connections to Xwayland: none but the
// clipboard's, where that is the clipboard it chose.
// Runs inside scripts/wayland-session.sh kde|gnome.
#include "DrivenPrograms.h"
#include "Lane.h"
#include "LaneResident.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;
using namespace DrivenPrograms;

namespace {

const QString helpers = QStringLiteral(WAYLAND_HELPERS_DIR);
const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString sseServer = QStringLiteral(SSE_SERVER_BINARY);

QString helper(const QString &name)
{
    return helpers + u'/' + name;
}

// What the user had copied beside an image, in UTF-8.
const QByteArray usersText = "the user's own words, \xc3\xa9t\xc3\xa9\n";
const QString textType = QStringLiteral("text/plain;charset=utf-8");

QByteArray clipboardBytes(const QString &type)
{
    return readProgram(u"wl-paste"_s, { u"--no-newline"_s, u"--type"_s, type });
}

QByteArray pngBytes()
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 70000; ++i) {
        bytes.append(char(i * 31));
    }
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Whether the translation request asks for `text` alone: it stands on lines
// of its own in the prompt, whose line breaks the request line escapes twice.
bool asksFor(const QByteArray &request, const QString &text)
{
    const QByteArray lineBreak = QByteArrayLiteral("\\\\n");
    return request.contains(QByteArray(lineBreak + text.toUtf8() + lineBreak));
}

// How many of `process`'s sockets are connected to an X server: their peers
// are the server's ends, which carry the name of its socket.
int x11Connections(qint64 process)
{
    QSet<QByteArray> serverPeers;
    const QByteArray sockets = readProgram(u"ss"_s, { u"-x"_s, u"-a"_s, u"-n"_s });
    for (const QByteArray &line : sockets.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Netid State Recv-Q Send-Q Local Port Peer PeerPort
        if (fields.size() >= 8 && fields.at(4).contains("/.X11-unix/X")) {
            serverPeers.insert(fields.at(7));
        }
    }
    int connections = 0;
    const QDir descriptors(u"/proc/%1/fd"_s.arg(process));
    for (const QFileInfo &descriptor : descriptors.entryInfoList(QDir::Files | QDir::System)) {
        const QString target = descriptor.symLinkTarget().section(u'/', -1);
        if (target.startsWith(u"socket:["_s) && serverPeers.contains(target.mid(8).chopped(1).toLatin1())) {
            ++connections;
        }
    }
    return connections;
}

QList<QByteArray> fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

}

class TestWaylandCopy : public LaneRowsTest
{
    Q_OBJECT

public:
    TestWaylandCopy() : LaneRowsTest(tralvento, sseServer) { }

private Q_SLOTS:
    void copyReadsAFieldNothingElseReads();
    void terminalKeepsItsProgram();
    void terminalOffTheBusGetsItsOwnCopyKey();
    void shortcutOverTheOpenPanelReadsTheSourceAgain();
    void onlyTheClipboardConnectsToXwayland();

private:
    // The user's clipboard: `png` and usersText, served by another program
    // whose files go in `folder`; false when it does not hold them in time.
    bool fillUsersClipboard(const QString &folder, const QByteArray &png);
    // lxterminal, with `settings` in its environment, running a program that
    // Ctrl+C would end and that logs to `log` what it reads; the program's
    // process, or 0 when it did not start in time.
    pid_t startTerminal(const QString &log, const QList<std::pair<QString, QString>> &settings);
    // The next translation request, or nothing within the time.
    static std::optional<QByteArray> nextRequest(QProcess *server) { return waitForLine(server, "{", 15000); }
};

bool TestWaylandCopy::fillUsersClipboard(const QString &folder, const QByteArray &png)
{
    const QString image = folder + u"/image.png"_s;
    const QString text = folder + u"/text.txt"_s;
    if (!writeFile(image, png) || !writeFile(text, usersText)) {
        return false;
    }
    QProcess *owner = m_children.start(python, { helper(u"clipboard-owner.py"_s), u"image/png="_s + image, textType + u'=' + text });
    if (!waitForLine(owner, "owned", 20000)) {
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (clipboardBytes(u"image/png"_s) != png && waited.elapsed() < 5000) {
        QTest::qWait(100);
    }
    return clipboardBytes(u"image/png"_s) == png && clipboardBytes(textType) == usersText;
}

pid_t TestWaylandCopy::startTerminal(const QString &log, const QList<std::pair<QString, QString>> &settings)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : settings) {
        environment.insert(name, value);
    }
    m_children.start(
        u"lxterminal"_s, { u"-e"_s, u"%1 %2 %3 '%4'"_s.arg(python, helper(u"terminal-program.py"_s), log, fieldText) }, environment);
    QElapsedTimer waited;
    waited.start();
    while (fileLines(log).isEmpty() && waited.elapsed() < 20000) {
        QTest::qWait(100);
    }
    const QByteArray pidLine = fileLines(log).value(0);
    return pidLine.startsWith("pid ") ? pid_t(pidLine.mid(4).toLongLong()) : 0;
}

// A Qt field off the accessibility bus, its selection made by the program
// (so no primary selection of its making is taken): only the copy reads it.
// The clipboard held an image and text before, and holds both again, byte
// for byte.
void TestWaylandCopy::copyReadsAFieldNothingElseReads()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray png = pngBytes();
    QVERIFY(fillUsersClipboard(folder.path(), png));

    QProcess *server = nullptr;
    QVERIFY(startResident(&server));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
    // Qt's bridge finds no accessibility bus there.
    environment.insert(u"AT_SPI_BUS_ADDRESS"_s, u"unix:path="_s + folder.filePath(u"no-bus"_s));
    QProcess *field = m_children.start(python,
        { helper(u"qt-field.py"_s), u"tralvento-copy-field"_s, fieldText, QString::number(fieldText.indexOf(selected)),
            QString::number(selected.size()) },
        environment);
    QVERIFY(waitForLine(field, "ready", 20000));

    // GNOME asks the user before the copy key, the program's first.
    QProcess *dialog = m_lane == u"gnome" ? m_children.start(python,
                           { helper(u"atspi-click.py"_s), u"--timeout"_s, u"30"_s, u"xdg-desktop-portal-gnome"_s,
                               u"Allow remote interaction:check box"_s, u"Share:push button"_s })
                                          : nullptr;
    QCOMPARE(readProgram(tralvento, { u"trigger"_s }), QByteArray());
    if (dialog) {
        QVERIFY(dialog->waitForFinished(30000));
        QCOMPARE(dialog->exitCode(), 0);
    }
    const std::optional<QByteArray> request = nextRequest(server);
    QVERIFY(request);
    QVERIFY2(asksFor(*request, selected), request->constData());
    // The copy key reached the field, and nothing else was typed into it
    // before the panel took the focus.
    QByteArrayList seen;
    QElapsedTimer waited;
    waited.start();
    while (!seen.contains("key C") && waited.elapsed() < 10000) {
        waitForOutput(field, "key ", 1000, &seen);
    }
    QVERIFY(waitForOutput(field, "focus-out", 10000, &seen));
    QVERIFY2(seen.contains("key C"), seen.join(' ').constData());
    QVERIFY2(std::none_of(seen.cbegin(), seen.cend(), [](const QByteArray &line) { return line.startsWith("text "); }),
        seen.join(' ').constData());
    QCOMPARE(clipboardBytes(u"image/png"_s), png);
    QCOMPARE(clipboardBytes(textType), usersText);
    QVERIFY(QProcess::execute(m_injector, { u"key:Escape"_s }) == 0);
}

// A Wayland-native terminal on the accessibility bus, running a program that
// Ctrl+C would end: its selection is read, the program lives on, and Return
// pastes the answer into it with the terminal's own paste key.
void TestWaylandCopy::terminalKeepsItsProgram()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString log = folder.filePath(u"program.log"_s);
    QProcess *server = nullptr;
    QVERIFY(startResident(&server));
    const pid_t program = startTerminal(log, { { u"GDK_BACKEND"_s, u"wayland"_s } });
    QVERIFY(program > 0);
    // The terminal joins the bus on its own time.
    QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute(python, { helper(u"atspi-select.py"_s), u"lxterminal"_s, selected }) == 0, 20000);

    QCOMPARE(readProgram(tralvento, { u"trigger"_s }), QByteArray());
    const std::optional<QByteArray> request = nextRequest(server);
    QVERIFY(request);
    QVERIFY2(asksFor(*request, selected), request->constData());
    QTest::qWait(1000);
    // GNOME asks the user before the first keystroke of a program.
    QProcess *dialog = m_lane == u"gnome" ? m_children.start(python,
                           { helper(u"atspi-click.py"_s), u"--timeout"_s, u"30"_s, u"xdg-desktop-portal-gnome"_s,
                               u"Allow remote interaction:check box"_s, u"Share:push button"_s })
                                          : nullptr;
    QVERIFY(QProcess::execute(m_injector, { u"key:Return"_s }) == 0);
    if (dialog) {
        QVERIFY(dialog->waitForFinished(30000));
        QCOMPARE(dialog->exitCode(), 0);
    }

    QByteArrayList pasted;
    for (const char character : answer.toUtf8()) {
        pasted.append(QByteArray::number(uchar(character), 16).rightJustified(2, '0'));
    }
    QTRY_COMPARE_WITH_TIMEOUT(fileLines(log).mid(1), pasted, 10000);
    QCOMPARE(::kill(program, 0), 0);
}

// A terminal under Xwayland and off the accessibility bus, running a program
// that Ctrl+C would end. Its selection was made before the user switched to
// another window and back, so the primary selection cannot be told to be its
// own and only the copy reads it: with the terminal's Ctrl+Shift+C, which
// leaves the program running and sends it nothing, and the user's clipboard
// (an image and text) comes back byte for byte.
void TestWaylandCopy::terminalOffTheBusGetsItsOwnCopyKey()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray png = pngBytes();
    QVERIFY(fillUsersClipboard(folder.path(), png));

    // Its capture log is read here.
    QProcess *server = m_resident.start(tralvento, sseServer, QProcess::ForwardedOutputChannel);
    QVERIFY(server);
    QProcess *resident = m_resident.process();

    const QString log = folder.filePath(u"program.log"_s);
    const pid_t program = startTerminal(log, { { u"GDK_BACKEND"_s, u"x11"_s }, { u"NO_AT_BRIDGE"_s, u"1"_s } });
    QVERIFY(program > 0);
    QByteArray window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = readProgram(u"xdotool"_s, { u"getactivewindow"_s }).trimmed()).isEmpty()
            && readProgram(u"xprop"_s, { u"-id"_s, QString::fromLatin1(window), u"WM_CLASS"_s }).contains("lxterminal"),
        20000);

    // A double click on the word, through Xwayland's test extension: the
    // text starts on the terminal's first row, under its menu bar.
    const QString primary = u"primary"_s;
    for (int click = 0; click < 5 && readProgram(u"xclip"_s, { u"-o"_s, u"-selection"_s, primary }) != selected.toUtf8(); ++click) {
        QCOMPARE(QProcess::execute(u"xdotool"_s,
                     { u"mousemove"_s, u"--window"_s, QString::fromLatin1(window), u"40"_s, u"34"_s, u"click"_s, u"--repeat"_s, u"2"_s,
                         u"--delay"_s, u"80"_s, u"1"_s }),
            0);
        QTest::qWait(500);
    }
    QCOMPARE(readProgram(u"xclip"_s, { u"-o"_s, u"-selection"_s, primary }), selected.toUtf8());

    // Another window, on the bus, has the focus for a while; Alt+Tab gives
    // it back to the terminal.
    QProcessEnvironment away = QProcessEnvironment::systemEnvironment();
    away.insert(u"GDK_BACKEND"_s, u"wayland"_s);
    QProcess *field = m_children.start(python, { helper(u"gtk-field.py"_s), u"tralvento-away"_s, u"elsewhere"_s, u"0"_s, u"0"_s }, away);
    QVERIFY(waitForLine(field, "ready", 20000));
    QVERIFY(QProcess::execute(m_injector, { u"combo:alt+Tab"_s }) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(readProgram(u"xdotool"_s, { u"getactivewindow"_s }).trimmed(), window, 10000);

    QProcess *dialog = m_lane == u"gnome" ? m_children.start(python,
                           { helper(u"atspi-click.py"_s), u"--timeout"_s, u"30"_s, u"xdg-desktop-portal-gnome"_s,
                               u"Allow remote interaction:check box"_s, u"Share:push button"_s })
                                          : nullptr;
    QCOMPARE(readProgram(tralvento, { u"trigger"_s }), QByteArray());
    QByteArray captureLog;
    if (dialog) {
        QVERIFY(dialog->waitForFinished(30000));
        QVERIFY2(dialog->exitCode() == 0, (captureLog += resident->readAllStandardError()).constData());
    }
    const std::optional<QByteArray> request = nextRequest(server);
    QVERIFY2(request, (captureLog += resident->readAllStandardError()).constData());
    QVERIFY2(asksFor(*request, selected), request->constData());
    // Its log comes on a pipe of its own, maybe after the request.
    const auto logged = [&] {
        captureLog += resident->readAllStandardError();
        return captureLog.contains("characters through the copy") && captureLog.contains("The terminal in front gets Ctrl+Shift+C");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(logged(), captureLog.constData(), 10000);

    QCOMPARE(fileLines(log).mid(1), QList<QByteArray>());
    QCOMPARE(::kill(program, 0), 0);
    QCOMPARE(clipboardBytes(u"image/png"_s), png);
    QCOMPARE(clipboardBytes(textType), usersText);
    QVERIFY(QProcess::execute(m_injector, { u"key:Escape"_s }) == 0);
}

// Pressed again while the panel has the focus, the shortcut reads the
// source application's selection as it is now.
void TestWaylandCopy::shortcutOverTheOpenPanelReadsTheSourceAgain()
{
    QProcess *server = nullptr;
    QVERIFY(startResident(&server));
    // Qt's line edit keeps its selection while another window has the
    // focus, and takes a new one then.
    const QString name = u"tralvento-again-field"_s;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
    QProcess *field = m_children.start(python,
        { helper(u"qt-field.py"_s), name, fieldText, QString::number(fieldText.indexOf(selected)), QString::number(selected.size()) },
        environment);
    QVERIFY(waitForLine(field, "ready", 20000));
    // The field joins the accessibility bus on its own time; until then the
    // capture would copy, which GNOME asks about first.
    QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute(python, { helper(u"atspi-select.py"_s), name, selected }) == 0, 20000);
    // The desktop takes the shortcut on its own time.
    std::optional<QByteArray> first;
    for (int press = 0; press < 10 && !first; ++press) {
        QVERIFY(QProcess::execute(m_injector, { u"combo:ctrl+alt+t"_s }) == 0);
        first = waitForLine(server, "{", 2000);
    }
    QVERIFY(first);
    QVERIFY2(asksFor(*first, selected), first->constData());
    QVERIFY(waitForLine(field, "focus-out", 10000));

    const QString second = u"synergies"_s;
    QVERIFY2(QProcess::execute(python, { helper(u"atspi-select.py"_s), name, second }) == 0,
        readProgram(python, { helper(u"atspi-texts.py"_s), name }).constData());
    QVERIFY(QProcess::execute(m_injector, { u"combo:ctrl+alt+t"_s }) == 0);
    const std::optional<QByteArray> request = nextRequest(server);
    QVERIFY(request);
    QVERIFY2(asksFor(*request, second), request->constData());
    QVERIFY(QProcess::execute(m_injector, { u"key:Escape"_s }) == 0);
}

QTEST_GUILESS_MAIN(TestWaylandCopy)
// Xwayland is there in both lanes. The program connects to it for Xwayland's
// selections where that is the clipboard it chose (GNOME), and for nothing
// else: no X11 service is made in a Wayland session.
void TestWaylandCopy::onlyTheClipboardConnectsToXwayland()
{
    QVERIFY(m_resident.start(tralvento, sseServer, QProcess::MergedChannels));
    const qint64 process = m_resident.process()->processId();
    // Said once the platform is made.
    const std::optional<QByteArray> chosen = waitForOutput(m_resident.process(), "Clipboard:", 20000);
    QVERIFY(chosen);
    const int bridge = chosen->contains("Xwayland") ? 1 : 0;
    QCOMPARE(bridge, m_lane == u"gnome"_s ? 1 : 0);
    // What the rest of the start makes comes within a moment.
    int most = 0;
    for (int sample = 0; sample < 20; ++sample) {
        most = std::max(most, x11Connections(process));
        QTest::qWait(100);
    }
    QCOMPARE(most, bridge);
}

#include "tst_waylandcopy.moc"
