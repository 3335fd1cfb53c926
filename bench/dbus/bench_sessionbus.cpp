// The resident program's size and answers around large requests on the
// session bus, sent the way any program of the session can send them:
// - texts over the limit (16 MB and 100 MB, three of each): the time to the
//   refusal, the peak resident size while one is handled, the size right
//   after and three seconds later, against the idle size;
// - the largest text taken (1 MiB): the size while the panel shows it and
//   after a short request has taken its place;
// - the time from SIGTERM to the program's end.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString tralvento = QStringLiteral(TRALVENTO_BINARY);
const QString busName = u"org.tralvento.Tralvento"_s;

struct Size
{
    double residentMb = 0;
    double peakMb = 0;
};

Size sizeOf(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    Size size;
    if (!status.open(QIODevice::ReadOnly)) {
        return size;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        const double mb = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        if (line.startsWith("VmRSS:")) {
            size.residentMb = mb;
        } else if (line.startsWith("VmHWM:")) {
            size.peakMb = mb;
        }
    }
    return size;
}

// Starts the peak resident size afresh.
void resetPeak(qint64 pid)
{
    QFile clear(u"/proc/%1/clear_refs"_s.arg(pid));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

void wait(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// The answer's error name, or "reply".
QString translate(const QString &text)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busName, u"/org/tralvento/Tralvento"_s, busName, u"translateService"_s);
    call << text;
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 60000);
    return answer.type() == QDBusMessage::ReplyMessage ? u"reply"_s : answer.errorName();
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !bus) {
        std::printf("bench_sessionbus: needs an X11 display and a session bus; skipped\n");
        return 0;
    }
    if (bus->isServiceRegistered(busName)) {
        std::printf("bench_sessionbus: another Tralvento runs; skipped\n");
        return 0;
    }

    // Not the first launch; a model address where nothing listens, so that
    // the panel shows an error at once.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    {
        QSettings settings(home.filePath(u"config/Tralvento/Tralvento.conf"_s), QSettings::IniFormat);
        settings.setValue(u"provider"_s, u"openAICompatible"_s);
        settings.setValue(u"endpointURL"_s, u"http://127.0.0.1:9/v1"_s);
        settings.setValue(u"endpointModel"_s, u"bench-model"_s);
        settings.setValue(u"hasLaunchedBefore"_s, true);
    }
    QProcess resident;
    resident.setProcessEnvironment(environment);
    resident.setProcessChannelMode(QProcess::ForwardedChannels);
    resident.start(tralvento, {});
    const QDeadlineTimer started(10s);
    while (!bus->isServiceRegistered(busName) && !started.hasExpired()) {
        wait(20ms);
    }
    const qint64 pid = bus->servicePid(busName).value();
    if (pid <= 0) {
        std::printf("bench_sessionbus: the resident program did not take the bus name\n");
        return 1;
    }
    wait(3s);
    const double idleMb = sizeOf(pid).residentMb;
    std::printf("Idle: %.1f MB resident\n", idleMb);

    for (const qsizetype bytes : { qsizetype(16'000'000), qsizetype(100'000'000) }) {
        const QString text(bytes, u'a');
        for (int round = 1; round <= 3; ++round) {
            resetPeak(pid);
            QElapsedTimer timer;
            timer.start();
            const QString answer = translate(text);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            const Size after = sizeOf(pid);
            wait(3s);
            std::printf("%lld MB over the bus (round %d): %s after %.0f ms; peak %.1f MB, right after %.1f MB, 3 s later %.1f MB "
                        "(idle %.1f MB)\n",
                static_cast<long long>(bytes / 1'000'000), round, qPrintable(answer), ms, after.peakMb, after.residentMb,
                sizeOf(pid).residentMb, idleMb);
        }
    }

    const QString largest(1 << 20, u'a');
    const QString taken = translate(largest);
    wait(2s);
    const double shownMb = sizeOf(pid).residentMb;
    translate(u"Circle back on this"_s);
    wait(3s);
    std::printf("1 MiB, the most taken: %s; %.1f MB resident while the panel shows it, %.1f MB after a short request\n", qPrintable(taken),
        shownMb, sizeOf(pid).residentMb);

    QElapsedTimer ending;
    ending.start();
    resident.terminate();
    const bool ended = resident.waitForFinished(30000);
    std::printf("SIGTERM to end: %s after %lld ms\n", ended ? "ended" : "STILL RUNNING", static_cast<long long>(ending.elapsed()));
    if (!ended) {
        resident.kill();
        resident.waitForFinished();
        return 1;
    }
    return 0;
}
