#include "LocalModelEndpoint.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace LocalModelEndpoint {

QUrl defaultBaseUrl()
{
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(u"127.0.0.1"_s);
    url.setPort(defaultPort);
    return url;
}

QUrl baseUrl(const QString &hostVariable)
{
    QString value = hostVariable.trimmed();
    if (value.isEmpty()) {
        return defaultBaseUrl();
    }
    // Without a scheme the service's port is the default; with "http://",
    // HTTP's own port is. Plain HTTP only: a loopback service has no use
    // for TLS.
    int port = defaultPort;
    if (const qsizetype separator = value.indexOf(u"://"_s); separator >= 0) {
        if (value.left(separator).compare(u"http"_s, Qt::CaseInsensitive) != 0) {
            return defaultBaseUrl();
        }
        value = value.mid(separator + 3);
        port = 80;
    }
    // A path after the address is not used.
    if (const qsizetype slash = value.indexOf(u'/'); slash >= 0) {
        value.truncate(slash);
    }

    QString host = value;
    if (value.startsWith(u'[')) {
        const qsizetype close = value.indexOf(u']');
        if (close < 0) {
            return defaultBaseUrl();
        }
        host = value.mid(1, close - 1);
        const QString rest = value.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) {
                return defaultBaseUrl();
            }
            bool ok = false;
            port = rest.mid(1).toInt(&ok);
            if (!ok) {
                return defaultBaseUrl();
            }
        }
    } else if (value.count(u':') == 1) {
        const qsizetype colon = value.indexOf(u':');
        host = value.left(colon);
        bool ok = false;
        port = value.mid(colon + 1).toInt(&ok);
        if (!ok) {
            return defaultBaseUrl();
        }
    }
    // Port 0, or anything above 65535, falls back as well.
    if (port <= 0 || port > 65535) {
        return defaultBaseUrl();
    }

    QHostAddress address;
    // An empty host, as in ":8080", counts as localhost.
    if (host.isEmpty() || host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (!address.setAddress(host)) {
        // A name other than localhost could resolve anywhere.
        return defaultBaseUrl();
    } else if (address == QHostAddress(QHostAddress::AnyIPv4)) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (address == QHostAddress(QHostAddress::AnyIPv6)) {
        address = QHostAddress(QHostAddress::LocalHostIPv6);
    } else if (!address.isLoopback()) {
        return defaultBaseUrl();
    }

    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(address.toString());
    url.setPort(port);
    return url;
}

QUrl fromEnvironment()
{
    // qEnvironmentVariable gives an empty string when the variable is unset, and baseUrl maps that
    // to the default.
    return baseUrl(qEnvironmentVariable("OLLAMA_HOST"));
}

}
