#pragma once

#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

// The JSON that servers send, decoded within bounds: nesting beyond a
// limit is refused before any parsing, and text that a strict parser
// refuses inside strings (invalid UTF-8, an escaped surrogate without its
// partner) becomes U+FFFD instead of failing the whole document.
namespace BoundedJson {

// A discarded value when `data` is not one JSON document, or nests deeper
// than `maximumDepth` arrays and objects.
nlohmann::json parse(QByteArrayView data, int maximumDepth);

// Compact JSON text of `value`, cut once it holds `limit` bytes. Walks the
// document with a stack of its own: a server's nesting depth must not
// become ours.
std::string dump(const nlohmann::json &value, std::size_t limit);

QString toQString(const std::string &text);

}
