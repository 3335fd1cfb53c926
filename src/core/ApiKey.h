#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The bearer token as it goes on the wire, and as it must never come back
// to the user.
namespace ApiKey {

// The key to send: trimmed of blanks and line breaks (a key pasted with a
// line break). nullopt when what is left still holds a control or non-ASCII
// character, which a header cannot carry without becoming a header of its own.
std::optional<QByteArray> headerValue(const QString &key);

// `text` with every echo of `key` replaced by "[API key]": as sent, and in
// the forms a server writes it in JSON (any character as \uXXXX, "/" as
// "\/") or in a URL (%XX). Keys shorter than eight characters are no secret
// (local servers take any text) and are left alone, so ordinary words are
// never garbled.
QString masked(const QString &text, const QByteArray &key);

}
