#include "ChatRequest.h"

#include <nlohmann/json.hpp>

QByteArray ChatRequest::toJson() const
{
    // ordered_json keeps members in insertion order; its number output is
    // the shortest text that reads back the same double (0.9, not 0.90000000000000002).
    nlohmann::ordered_json messageArray = nlohmann::ordered_json::array();
    for (const Message &message : messages) {
        nlohmann::ordered_json object;
        object["role"] = message.role.toStdString();
        object["content"] = message.content.toStdString();
        messageArray.push_back(std::move(object));
    }
    nlohmann::ordered_json body;
    body["model"] = model.toStdString();
    body["messages"] = std::move(messageArray);
    body["temperature"] = temperature;
    body["stream"] = stream;
    const std::string text = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}
