// Another process on the session bus, for tst_sessionbus:
//   dbus_peer hold              connect, print "ready", claim on a "go" line,
//                               print "won" or "lost", release at end of input
//   dbus_peer reopen [TOKEN]    exit 0 when the reopen request was delivered
//   dbus_peer service [ARG...]  the service command, wired as the program does
//   dbus_peer trigger [ARG...]  the trigger command, the same way
//   dbus_peer raw HEX           translateService with the bytes HEX as its
//                               string, written on the socket by hand so that
//                               no client library checks them; prints the
//                               outcome: "reply", "error NAME", "disconnected"
//                               or "silent"
//   dbus_peer big COUNT HEX [METHOD]
//                               the same with the bytes HEX repeated COUNT
//                               times, for strings too long for an argument,
//                               to translateService or METHOD
//   dbus_peer ping              exit 0 when the owner answers Peer.Ping
#include "DBusSessionBusService.h"
#include "ServiceCommand.h"
#include "TriggerCommand.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QUrl>
#include <QtEndian>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace {

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int hold()
{
    DBusSessionBusService service;
    // Connected before the race starts, so that only the claim itself races.
    if (!QDBusConnection::sessionBus().isConnected()) {
        say("no bus");
    }
    say("ready");
    std::string line;
    if (!std::getline(std::cin, line) || line != "go") {
        return 2;
    }
    say(service.claim() ? "won" : "lost");
    while (std::getline(std::cin, line)) { }
    service.release();
    return 0;
}

// Little-endian D-Bus marshalling, just enough for one method call.
class Writer
{
public:
    void align(int n)
    {
        while (m_data.size() % n != 0) {
            m_data.append('\0');
        }
    }
    void byte(char b) { m_data.append(b); }
    void uint32(quint32 v)
    {
        align(4);
        const quint32 le = qToLittleEndian(v);
        m_data.append(reinterpret_cast<const char *>(&le), 4);
    }
    void string(const QByteArray &s)
    {
        uint32(quint32(s.size()));
        m_data.append(s);
        m_data.append('\0');
    }
    void signature(const QByteArray &s)
    {
        m_data.append(char(s.size()));
        m_data.append(s);
        m_data.append('\0');
    }
    void field(char code, char type, const QByteArray &value)
    {
        align(8);
        byte(code);
        signature(QByteArray(1, type));
        if (type == 'g') {
            signature(value);
        } else {
            string(value);
        }
    }
    QByteArray &data() { return m_data; }

private:
    QByteArray m_data;
};

QByteArray methodCall(quint32 serial, const QByteArray &destination, const QByteArray &path, const QByteArray &interface,
    const QByteArray &member, const QByteArray &bodySignature, const QByteArray &body)
{
    Writer w;
    w.byte('l');
    w.byte(1);
    w.byte(0);
    w.byte(1);
    w.uint32(quint32(body.size()));
    w.uint32(serial);
    w.uint32(0);
    const qsizetype start = w.data().size();
    w.field(1, 'o', path);
    w.field(2, 's', interface);
    w.field(3, 's', member);
    w.field(6, 's', destination);
    if (!bodySignature.isEmpty()) {
        w.field(8, 'g', bodySignature);
    }
    const quint32 fieldsLength = qToLittleEndian(quint32(w.data().size() - start));
    std::memcpy(w.data().data() + 12, &fieldsLength, 4);
    w.align(8);
    return w.data() + body;
}

int connectToBus()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS").split(';').first();
    if (!address.startsWith("unix:")) {
        return -1;
    }
    sockaddr_un socketAddress {};
    socketAddress.sun_family = AF_UNIX;
    socklen_t length = 0;
    for (const QByteArray &pair : address.mid(5).split(',')) {
        const QByteArray value = QUrl::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1)).toUtf8();
        if (value.size() + 1 >= qsizetype(sizeof socketAddress.sun_path)) {
            return -1;
        }
        if (pair.startsWith("path=")) {
            std::memcpy(socketAddress.sun_path, value.constData(), value.size());
            length = socklen_t(offsetof(sockaddr_un, sun_path) + value.size() + 1);
        } else if (pair.startsWith("abstract=")) {
            std::memcpy(socketAddress.sun_path + 1, value.constData(), value.size());
            length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + value.size());
        }
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || length == 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&socketAddress), length) != 0) {
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += n;
    }
    return true;
}

// How long a silence may last before the answer counts as missing: a large
// message takes the bus and the owner a while.
constexpr int silenceMs = 20000;

// Reads until `complete` finds what it needs in the bytes so far; nullopt when
// the bus closes the connection (`closed`) or stays silent for too long.
template<typename Complete>
std::optional<QByteArray> receive(int fd, QByteArray &buffer, Complete complete, bool *closed = nullptr)
{
    for (;;) {
        if (auto found = complete(buffer)) {
            return found;
        }
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, silenceMs) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (closed) {
                *closed = true;
            }
            return std::nullopt;
        }
        buffer.append(chunk, n);
    }
}

quint32 readUint32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// The answer to `serial` among the messages in `buffer` (the bus replies in
// little-endian like this client): "reply" or "error NAME".
std::optional<QByteArray> answerTo(quint32 serial, QByteArray &buffer)
{
    while (buffer.size() >= 16) {
        const qsizetype fieldsLength = readUint32(buffer, 12);
        const qsizetype bodyStart = (16 + fieldsLength + 7) / 8 * 8;
        const qsizetype total = bodyStart + readUint32(buffer, 4);
        if (buffer.size() < total) {
            return std::nullopt;
        }
        const char type = buffer.at(1);
        std::optional<quint32> replySerial;
        QByteArray errorName;
        for (qsizetype at = 16; at < 16 + fieldsLength;) {
            at = (at + 7) / 8 * 8;
            const char code = buffer.at(at);
            const char valueType = buffer.at(at + 2);
            at += 4;
            if (valueType == 'g') {
                at += 1 + quint8(buffer.at(at)) + 1;
                continue;
            }
            at = (at + 3) / 4 * 4;
            if (valueType == 'u') {
                if (code == 5) {
                    replySerial = readUint32(buffer, at);
                }
                at += 4;
            } else {
                const qsizetype length = readUint32(buffer, at);
                if (code == 4) {
                    errorName = buffer.mid(at + 4, length);
                }
                at += 4 + length + 1;
            }
        }
        buffer.remove(0, total);
        if (replySerial == serial && (type == 2 || type == 3)) {
            return type == 2 ? QByteArray("reply") : QByteArray("error " + errorName);
        }
    }
    return std::nullopt;
}

int raw(const QByteArray &text, const QByteArray &method = "translateService")
{
    const int fd = connectToBus();
    if (fd < 0) {
        say("no bus");
        return 2;
    }
    const QByteArray uid = QByteArray::number(::getuid()).toHex();
    QByteArray buffer;
    if (!sendAll(fd, QByteArray(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n")
        || !receive(fd, buffer, [](const QByteArray &b) { return b.contains("\r\n") ? std::optional(b) : std::nullopt; })
        || !buffer.startsWith("OK ") || !sendAll(fd, "BEGIN\r\n")) {
        say("not authenticated");
        return 2;
    }
    buffer.clear();
    const QByteArray bus("org.freedesktop.DBus");
    sendAll(fd, methodCall(1, bus, "/org/freedesktop/DBus", bus, "Hello", {}, {}));
    if (receive(fd, buffer, [](QByteArray &b) { return answerTo(1, b); }) != QByteArray("reply")) {
        say("no hello");
        return 2;
    }
    Writer body;
    body.string(text);
    sendAll(fd,
        methodCall(2, DBusSessionBusService::serviceName().toUtf8(), DBusSessionBusService::objectPath().toUtf8(),
            DBusSessionBusService::interfaceName().toUtf8(), method, "s", body.data()));
    bool closed = false;
    const std::optional<QByteArray> answer = receive(
        fd, buffer, [](QByteArray &b) { return answerTo(2, b); }, &closed);
    say(answer ? answer->constData() : closed ? "disconnected" : "silent");
    ::close(fd);
    return 0;
}

template<typename Command>
int runCommand(const QStringList &arguments)
{
    Command command;
    if (const std::optional<int> exitCode = command.parse(arguments)) {
        return *exitCode;
    }
    DBusSessionBusService service;
    return command.run(service);
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString mode = arguments.value(0);
    if (mode == QLatin1String("hold")) {
        return hold();
    }
    if (mode == QLatin1String("reopen")) {
        DBusSessionBusService service;
        return service.callReopen(arguments.value(1)) ? 0 : 1;
    }
    if (mode == QLatin1String("service")) {
        return runCommand<ServiceCommand>(arguments.mid(1));
    }
    if (mode == QLatin1String("trigger")) {
        return runCommand<TriggerCommand>(arguments.mid(1));
    }
    if (mode == QLatin1String("raw") && arguments.size() == 2) {
        return raw(QByteArray::fromHex(arguments.at(1).toLatin1()));
    }
    if (mode == QLatin1String("big") && (arguments.size() == 3 || arguments.size() == 4)) {
        return raw(QByteArray::fromHex(arguments.at(2).toLatin1()).repeated(arguments.at(1).toLongLong()),
            arguments.value(3, u"translateService"_s).toLatin1());
    }
    if (mode == QLatin1String("ping")) {
        const QDBusMessage ping
            = QDBusMessage::createMethodCall(DBusSessionBusService::serviceName(), u"/"_s, u"org.freedesktop.DBus.Peer"_s, u"Ping"_s);
        return QDBusConnection::sessionBus().call(ping, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage ? 0 : 1;
    }
    return 2;
}
