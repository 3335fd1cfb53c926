#include "LocalModelChatLine.h"

#include "BoundedJson.h"

namespace {

using Json = nlohmann::json;

// Longer error texts are cut when shown; this only keeps the work bounded.
constexpr std::size_t errorTextBytes = 4096;

const Json *member(const Json &object, const char *name)
{
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

bool isNonEmptyString(const Json *value)
{
    return value && value->is_string() && !value->get_ref<const std::string &>().empty();
}

}

LocalModelChatLine LocalModelChatLine::parse(QByteArrayView line)
{
    LocalModelChatLine result;
    const Json json = BoundedJson::parse(line, maximumDepth);
    if (json.is_discarded() || !json.is_object()) {
        return result;
    }
    result.readable = true;
    if (const Json *message = member(json, "message"); message && message->is_object()) {
        if (const Json *content = member(*message, "content"); content && content->is_string()) {
            result.content = BoundedJson::toQString(content->get_ref<const std::string &>());
        }
        result.thinking = isNonEmptyString(member(*message, "thinking"));
    }
    if (const Json *done = member(json, "done"); done && done->is_boolean()) {
        result.done = done->get<bool>();
    }
    if (const Json *error = member(json, "error")) {
        result.error = error->is_string() ? BoundedJson::toQString(error->get_ref<const std::string &>())
                                          : BoundedJson::toQString(BoundedJson::dump(*error, errorTextBytes));
    }
    return result;
}
