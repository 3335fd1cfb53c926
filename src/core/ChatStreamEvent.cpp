#include "ChatStreamEvent.h"

#include "Text.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace {

constexpr std::string_view eventPrefix = "data:";
constexpr std::string_view endMarker = "[DONE]";

bool isAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

// Trims the whitespace set (spaces and tabs, no line breaks). Event bodies
// start and end with ASCII, so the full Unicode test is needed only when
// either end is not ASCII.
QByteArray trimmedWhitespace(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.front() == '\t')) {
        bytes = bytes.sliced(1);
    }
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\t')) {
        bytes.chop(1);
    }
    if (bytes.isEmpty() || (isAscii(bytes.front()) && isAscii(bytes.back()))) {
        return bytes.toByteArray();
    }
    return Text::trimmed(QString::fromUtf8(bytes), Text::CharacterSet::whitespace).toUtf8();
}

QString fromStdString(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The user-facing text of an "error" member: its message where it has one,
// else the member itself as JSON.
QString errorMessage(const nlohmann::json &error)
{
    if (error.is_string() && !error.get_ref<const std::string &>().empty()) {
        return fromStdString(error.get_ref<const std::string &>());
    }
    if (error.is_object()) {
        const auto message = error.find("message");
        if (message != error.end() && message->is_string() && !message->get_ref<const std::string &>().empty()) {
            return fromStdString(message->get_ref<const std::string &>());
        }
    }
    return fromStdString(error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}

ChatStreamEvent::ChatStreamEvent(Kind kind, QString text) : m_kind(kind), m_text(std::move(text))
{
}

ChatStreamEvent ChatStreamEvent::fromLine(const QByteArray &line)
{
    if (!line.startsWith(QByteArrayView(eventPrefix.data(), qsizetype(eventPrefix.size())))) {
        return ChatStreamEvent(Kind::ignored);
    }
    const QByteArray rest = trimmedWhitespace(QByteArrayView(line).sliced(qsizetype(eventPrefix.size())));
    if (rest == QByteArrayView(endMarker.data(), qsizetype(endMarker.size()))) {
        return ChatStreamEvent(Kind::done);
    }

    const auto json = nlohmann::json::parse(rest.cbegin(), rest.cend(), nullptr, false);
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
    const nlohmann::json *firstContent = nullptr;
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
        }
    }
    if (!firstContent) {
        return ChatStreamEvent(Kind::ignored);
    }
    return ChatStreamEvent(Kind::content, fromStdString(firstContent->get_ref<const std::string &>()));
}
