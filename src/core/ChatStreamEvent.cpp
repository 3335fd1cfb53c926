#include "ChatStreamEvent.h"

#include "BoundedJson.h"
#include "Text.h"

#include <string>
#include <string_view>
#include <utility>

namespace {

using Json = nlohmann::json;

constexpr std::string_view endMarker = "[DONE]";
// Longer error texts are cut when shown; this only keeps the work bounded.
constexpr std::size_t errorTextBytes = 4096;
// An event holds at most 1 MiB, and neither the parser nor the walk that
// prints an error keeps a recursion of its own: any depth that fits is read.
constexpr int maximumDepth = 1024 * 1024;

bool isAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

// Trims the whitespace set (spaces and tabs, no line breaks). Event bodies
// start and end with ASCII, so the full Unicode test is needed only when
// either end is not ASCII.
QByteArray trimmedWhitespace(QByteArrayView bytes)
{
    bytes = Text::trimmedBlanks(bytes);
    if (bytes.isEmpty() || (isAscii(bytes.front()) && isAscii(bytes.back()))) {
        return bytes.toByteArray();
    }
    return Text::trimmed(QString::fromUtf8(bytes), Text::CharacterSet::whitespace).toUtf8();
}

QString fromStdString(const std::string &text)
{
    return BoundedJson::toQString(text);
}

bool isNonEmptyString(const Json &value)
{
    return value.is_string() && !value.get_ref<const std::string &>().empty();
}

// Reasoning models stream their thinking before the answer, under one of
// these names.
bool isReasoning(const Json &delta)
{
    for (const char *name : { "reasoning_content", "reasoning" }) {
        const auto reasoning = delta.find(name);
        if (reasoning != delta.end() && isNonEmptyString(*reasoning)) {
            return true;
        }
    }
    return false;
}

// The server's text for an "error" member: its message where it has one,
// else the member itself as JSON.
QString errorMessage(const Json &error)
{
    if (isNonEmptyString(error)) {
        return fromStdString(error.get_ref<const std::string &>());
    }
    if (error.is_object()) {
        const auto message = error.find("message");
        if (message != error.end() && isNonEmptyString(*message)) {
            return fromStdString(message->get_ref<const std::string &>());
        }
    }
    return fromStdString(BoundedJson::dump(error, errorTextBytes));
}

}

ChatStreamEvent::ChatStreamEvent(Kind kind, QString text, bool progress) : m_kind(kind), m_text(std::move(text)), m_progress(progress)
{
}

ChatStreamEvent ChatStreamEvent::fromData(QByteArrayView data)
{
    const QByteArray rest = trimmedWhitespace(data);
    if (rest == QByteArrayView(endMarker.data(), qsizetype(endMarker.size()))) {
        return ChatStreamEvent(Kind::done);
    }

    const Json json = BoundedJson::parse(rest, maximumDepth);
    if (json.is_discarded()) {
        return ChatStreamEvent(Kind::malformed);
    }
    if (!json.is_object()) {
        return ChatStreamEvent(Kind::ignored);
    }
    // Servers report failures mid-stream (with status 200) this way.
    if (const auto error = json.find("error"); error != json.end() && !error->is_null()) {
        return ChatStreamEvent(Kind::error, errorMessage(*error));
    }

    // A chunk decodes only as a whole: choices is an array, every choice
    // has a delta object, and content, where present, is a string or null.
    const auto choices = json.find("choices");
    if (choices == json.end() || !choices->is_array()) {
        return ChatStreamEvent(Kind::ignored);
    }
    const Json *firstContent = nullptr;
    bool reasoning = false;
    for (const auto &choice : *choices) {
        if (!choice.is_object()) {
            return ChatStreamEvent(Kind::ignored);
        }
        const auto delta = choice.find("delta");
        if (delta == choice.end() || !delta->is_object()) {
            return ChatStreamEvent(Kind::ignored);
        }
        const auto content = delta->find("content");
        const bool hasContent = content != delta->end() && !content->is_null();
        if (hasContent && !content->is_string()) {
            return ChatStreamEvent(Kind::ignored);
        }
        if (&choice == &choices->front()) {
            firstContent = hasContent ? &*content : nullptr;
            reasoning = isReasoning(*delta);
        }
    }
    if (!firstContent) {
        return ChatStreamEvent(Kind::ignored, {}, reasoning);
    }
    QString piece = fromStdString(firstContent->get_ref<const std::string &>());
    const bool progress = reasoning || !piece.isEmpty();
    return ChatStreamEvent(Kind::content, std::move(piece), progress);
}
