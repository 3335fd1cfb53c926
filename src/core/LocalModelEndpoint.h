#pragma once

#include <QString>
#include <QUrl>

// Where the local model service listens: 127.0.0.1:11434, unless the
// OLLAMA_HOST environment variable names another loopback address. Any
// other address is ignored, so the user's text never leaves the machine.
namespace LocalModelEndpoint {

constexpr quint16 defaultPort = 11434;

QUrl defaultBaseUrl();

// The base address for a value of OLLAMA_HOST ("host", "host:port" or
// "http://host:port", read the way the service's own program reads it),
// or the default when the value is empty, unreadable, not loopback or
// names another scheme.
// "localhost" and the unspecified addresses (the service listening on every
// interface) become the loopback address itself.
QUrl baseUrl(const QString &hostVariable);

QUrl fromEnvironment();

}
