// The global shortcut in the Wayland lanes (scripts/wayland-session.sh
// kde|gnome), with the resident program started as a user would: on KDE the
// GlobalShortcuts portal binds it and delivers the press; on GNOME the
// program writes its own custom keybinding, which runs `tralvento trigger`.
// Either way the press reaches the program, not the focused field, and the
// panel opens. On GNOME with KDE's portal backend offered as well
// (TRALVENTO_LANE_PORTALS=installed), the portal takes the request and
// declines it, and the custom keybinding takes over.
#include "DrivenPrograms.h"
#include "Lane.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

using namespace DrivenPrograms;

namespace {

const QString helpers = QStringLiteral(WAYLAND_HELPERS_DIR);
const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString ourEntry = u"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tralvento-translate-selection/"_s;

QString gsettings(const QStringList &arguments)
{
    return QString::fromUtf8(readProgram(u"gsettings"_s, arguments)).trimmed();
}

}

class TestWaylandShortcut : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    // First: the keys are free on a fresh desktop only.
    void keysHeldByAnotherProgramAreRefused();
    void userBindingNamedLikeOursIsRefused();
    void shortcutReachesTheProgram();

private:
    QProcess *startResident();
    QProcess *startField();
    bool inject(const QStringList &actions) { return QProcess::execute(m_injector, actions) == 0; }

    QString m_lane;
    // The portal offers GlobalShortcuts on GNOME 43: through KDE's backend.
    bool m_foreignPortal = false;
    QString m_injector;
    std::unique_ptr<QProcess> m_resident;
    std::unique_ptr<QProcess> m_field;
};

void TestWaylandShortcut::initTestCase()
{
    m_lane = qEnvironmentVariable("TRALVENTO_WAYLAND_LANE");
    if (m_lane.isEmpty()) {
        QSKIP("runs inside scripts/wayland-session.sh kde|gnome");
    }
    m_foreignPortal = m_lane == u"gnome"
        && readProgram(u"gdbus"_s,
            { u"call"_s, u"--session"_s, u"--dest"_s, u"org.freedesktop.portal.Desktop"_s, u"--object-path"_s,
                u"/org/freedesktop/portal/desktop"_s, u"--method"_s, u"org.freedesktop.DBus.Properties.Get"_s,
                u"org.freedesktop.portal.GlobalShortcuts"_s, u"version"_s })
               .contains("uint32");
    m_injector = qEnvironmentVariable("TRALVENTO_KEY_INJECTOR");
    QVERIFY2(QFileInfo(m_injector).isExecutable(), qPrintable(m_injector));
    // The lane's fresh configuration folder: dconf writes only where the
    // session's writer looks. Not the first start (no settings window), the
    // default shortcut, and a model address where nothing listens: the panel
    // fails at once.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + u"/.config"_s);
    QSettings settings(config + u"/Tralvento/Tralvento.conf"_s, QSettings::IniFormat);
    settings.setValue(u"hasLaunchedBefore"_s, true);
    settings.setValue(u"provider"_s, u"openAICompatible"_s);
    settings.setValue(u"endpointURL"_s, u"http://127.0.0.1:9/v1"_s);
    settings.setValue(u"endpointModel"_s, u"test-model"_s);
}

void TestWaylandShortcut::cleanup()
{
    for (QProcess *process : { m_field.get(), m_resident.get() }) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    m_field.reset();
    m_resident.reset();
}

QProcess *TestWaylandShortcut::startResident()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_LOGGING_RULES"_s, u"tralvento.hotkeys.debug=true;tralvento.panel.debug=true"_s);
    environment.remove(u"TRALVENTO_PLATFORM"_s);
    m_resident = std::make_unique<QProcess>();
    m_resident->setProcessEnvironment(environment);
    m_resident->setProcessChannelMode(QProcess::MergedChannels);
    m_resident->start(tralvento, {});
    return m_resident->waitForStarted(5000) ? m_resident.get() : nullptr;
}

QProcess *TestWaylandShortcut::startField()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GDK_BACKEND"_s, u"wayland"_s);
    m_field = std::make_unique<QProcess>();
    m_field->setProcessEnvironment(environment);
    m_field->start(python, { helpers + u"/gtk-field.py"_s, u"tralvento-shortcut-field"_s, u"let us leverage synergies"_s, u"7"_s, u"8"_s });
    if (waitForLine(m_field.get(), "platform ", 20000) != std::optional(QByteArray("wayland"))
        || !waitForLine(m_field.get(), "ready", 20000)) {
        return nullptr;
    }
    return m_field.get();
}

void TestWaylandShortcut::shortcutReachesTheProgram()
{
    QProcess *resident = startResident();
    QVERIFY(resident);
    QByteArrayList said;
    const std::optional<QByteArray> choice = waitForOutput(resident, "the shortcut goes through", 30000, &said);
    QVERIFY2(choice, said.join('\n').constData());
    const QByteArray expected = m_lane == u"kde" || m_foreignPortal ? "the GlobalShortcuts portal" : "a GNOME custom keybinding";
    QVERIFY2(choice->endsWith(expected), choice->constData());
    const std::optional<QByteArray> registered = waitForOutput(resident, "Shortcut translate-selection registered", 30000, &said);
    QVERIFY2(registered, said.join('\n').constData());
    if (m_foreignPortal) {
        // Handed over, not refused: the user never hears of the portal.
        const QByteArray log = said.join('\n');
        QVERIFY2(log.contains("The shortcut service PortalHotKeyBackend") && log.contains("trying the next one"), log.constData());
        QVERIFY2(!log.contains("Shortcut translate-selection refused"), log.constData());
    }

    if (m_lane == u"kde") {
        // What KWin says the keys are, for the key caps.
        QVERIFY2(registered->endsWith("triggered by \"Ctrl+Alt+T\""), registered->constData());
    } else {
        // Our own entry, read back as the user's settings tools see it, once
        // dconf has written it (GSettings hands writes over without waiting).
        QTRY_VERIFY_WITH_TIMEOUT(
            gsettings({ u"get"_s, u"org.gnome.settings-daemon.plugins.media-keys"_s, u"custom-keybindings"_s }).contains(ourEntry), 10000);
        const QString schema = u"org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"_s + ourEntry;
        const QString program = QFileInfo(tralvento).canonicalFilePath();
        QCOMPARE(gsettings({ u"get"_s, schema, u"command"_s }), u"\"'"_s + program + u"' trigger\""_s);
        QCOMPARE(gsettings({ u"get"_s, schema, u"binding"_s }), u"'<Control><Alt>t'"_s);
        QCOMPARE(gsettings({ u"get"_s, schema, u"name"_s }), u"'Tralvento'"_s);
    }

    QProcess *field = startField();
    QVERIFY2(field, "the field does not get the keyboard");
    // gsd-media-keys takes a moment to pick up a new keybinding, and says
    // nothing when it has: pressed until the program hears of it.
    const QByteArray arrival = m_lane == u"kde" ? "Shortcut pressed: translate-selection" : "requested over the bus";
    std::optional<QByteArray> reached;
    for (int attempt = 0; attempt < 15 && !reached; ++attempt) {
        QVERIFY(inject({ u"combo:ctrl+alt+t"_s }));
        reached = waitForOutput(resident, arrival, 2000, &said);
    }
    QVERIFY2(reached, said.join('\n').constData());
    const std::optional<QByteArray> drawn = waitForOutput(resident, "panel drawn at", 20000, &said);
    QVERIFY2(drawn, said.join('\n').constData());

    // The key went to the desktop, not to the field.
    QTest::qWait(500);
    QByteArrayList fieldLines;
    waitForOutput(field, "no such line", 200, &fieldLines);
    for (const QByteArray &line : std::as_const(fieldLines)) {
        QVERIFY2(line != "key t" && line != "key T" && !line.startsWith("text "), line.constData());
    }
}

// Another program holds Ctrl+Alt+T in kglobalaccel before we start: the
// program says the keys are taken, on whichever road it tries, instead of
// counting a registration that binds nothing.
void TestWaylandShortcut::keysHeldByAnotherProgramAreRefused()
{
    if (m_lane != u"kde") {
        QSKIP("kglobalaccel is KDE's");
    }
    const QString holderScript = helpers + u"/kglobalaccel-holder.py"_s;
    QProcess holder;
    // Whatever happens, the keys are free again for the tests after this one.
    const auto freeTheKeys = qScopeGuard([&] {
        cleanup();
        holder.closeWriteChannel();
        holder.waitForFinished(5000);
        QProcess::execute(python, { holderScript, u"forget"_s, u"translate-selection"_s });
    });
    // The portal's bindings of earlier runs in this session outlive their
    // programs and would hold the keys before the holder could.
    QProcess::execute(python, { holderScript, u"forget"_s, u"translate-selection"_s });
    holder.start(python, { holderScript, u"hold"_s, u"0x0c000054"_s });
    const std::optional<QByteArray> holding = waitForLine(&holder, "holding ", 10000);
    QVERIFY2(holding == std::optional(QByteArray("0xc000054")), holding ? holding->constData() : "the holder did not start");

    QProcess *resident = startResident();
    QVERIFY(resident);
    QByteArrayList said;
    const std::optional<QByteArray> outcome = waitForOutput(resident, "Shortcut translate-selection re", 60000, &said);
    QVERIFY2(outcome && outcome->contains("refused"), said.join('\n').constData());
    QVERIFY2(said.join('\n').contains("Another program uses this shortcut"), said.join('\n').constData());
}

// The user's own GNOME custom keybinding holds Ctrl+Alt+T in a folder named
// like ours: the program says the keys are taken and adds no binding of its
// own next to it.
void TestWaylandShortcut::userBindingNamedLikeOursIsRefused()
{
    if (m_lane != u"gnome") {
        QSKIP("custom keybindings are GNOME's");
    }
    const QString mediaKeys = u"org.gnome.settings-daemon.plugins.media-keys"_s;
    const QString mine = u"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tralvento-mine/"_s;
    const QString schema = mediaKeys + u".custom-keybinding:"_s + mine;
    const QString before = gsettings({ u"get"_s, mediaKeys, u"custom-keybindings"_s });
    QVERIFY(!before.isEmpty());
    // Whatever happens, the user's binding goes, for the tests after this one.
    const auto putBack = qScopeGuard([&] {
        cleanup();
        QProcess::execute(u"gsettings"_s, { u"set"_s, mediaKeys, u"custom-keybindings"_s, before });
        for (const QString &key : { u"name"_s, u"command"_s, u"binding"_s }) {
            QProcess::execute(u"gsettings"_s, { u"reset"_s, schema, key });
        }
    });
    const QString list = u"['"_s + mine + u"']"_s;
    const QList<QStringList> settings { { schema, u"name"_s, u"Mine"_s }, { schema, u"command"_s, u"true"_s },
        { schema, u"binding"_s, u"<Control><Alt>t"_s }, { mediaKeys, u"custom-keybindings"_s, list } };
    for (const QStringList &setting : settings) {
        QCOMPARE(QProcess::execute(u"gsettings"_s, QStringList { u"set"_s } + setting), 0);
    }

    QProcess *resident = startResident();
    QVERIFY(resident);
    QByteArrayList said;
    const std::optional<QByteArray> outcome = waitForOutput(resident, "Shortcut translate-selection re", 60000, &said);
    const QString log = QString::fromUtf8(said.join('\n'));
    QVERIFY2(outcome && outcome->contains("refused"), qPrintable(log));
    QVERIFY2(log.contains(u"GNOME’s “Mine” shortcut uses this combination"_s), qPrintable(log));
    QCOMPARE(gsettings({ u"get"_s, mediaKeys, u"custom-keybindings"_s }), list);
}

QTEST_GUILESS_MAIN(TestWaylandShortcut)
#include "tst_waylandshortcut.moc"
