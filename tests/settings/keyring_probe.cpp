// Writes and reads the API key through the real secret store and prints
// "present" or "absent". With --stalled-service it first takes the Secret
// Service's bus name itself and never answers, so every call has to give up
// on its own, and then says whether its event loop turned meanwhile. Run it
// on a private or missing session bus only.
#include "Keyring.h"
#include "LibsecretSecretStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

class SilentService : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    SilentService silent;
    if (app.arguments().contains(u"--stalled-service"_s)) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.registerService(u"org.freedesktop.secrets"_s) || !bus.registerVirtualObject(u"/"_s, &silent, QDBusConnection::SubPath)) {
            QTextStream(stdout) << "could not take the service name\n";
            return 2;
        }
    }

    LibsecretSecretStore store;
    // A timer due long before a stalled store gives up.
    bool turned = false;
    QTimer::singleShot(50, [&] { turned = true; });
    Keyring::set(&store, u"probe-secret"_s, u"apiKey"_s);
    const bool present = QCoro::waitFor(Keyring::get(&store, u"apiKey"_s)).has_value();
    QTextStream out(stdout);
    out << (present ? "present" : "absent") << '\n';
    if (app.arguments().contains(u"--stalled-service"_s)) {
        out << (turned ? "loop turned" : "loop stalled") << '\n';
    }
    return 0;
}
