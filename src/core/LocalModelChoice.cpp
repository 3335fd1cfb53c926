/*
 * Picks the chat model from the JSON list of local models. fromTags reads the models array and
 * takes each entry's name. It skips entries that isEmbeddingOnly flags and keeps the one with the
 * latest readable modified_at. Input that is not an object with a models array is unreadable; a
 * list with no usable entry gives noChatModel.
 */
#include "LocalModelChoice.h"

#include "BoundedJson.h"

#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using Json = nlohmann::json;

// The list is a few levels deep.
constexpr int maximumDepth = 128;

std::string lowered(std::string text)
{
    // The cast to unsigned char keeps bytes above 127 valid arguments for std::tolower.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

const std::string *stringMember(const Json &object, const char *name)
{
    const auto member = object.find(name);
    return member != object.end() && member->is_string() ? &member->get_ref<const std::string &>() : nullptr;
}

bool isEmbeddingOnly(const Json &entry, const std::string &name)
{
    if (const auto capabilities = entry.find("capabilities"); capabilities != entry.end() && capabilities->is_array()) {
        // A capabilities array settles it: without a "completion" string the model counts as
        // embedding-only, so an empty array does too.
        return std::none_of(capabilities->begin(), capabilities->end(), [](const Json &c) { return c.is_string() && c == "completion"; });
    }
    // Without capabilities, the name is matched without regard to case; for example,
    // "Text-Embed:v1" lowers to contain "embed".
    if (lowered(name).find("embed") != std::string::npos) {
        return true;
    }
    const auto details = entry.find("details");
    if (details == entry.end() || !details->is_object()) {
        return false;
    }
    const auto isBert
        = [](const Json &family) { return family.is_string() && lowered(family.get<std::string>()).find("bert") != std::string::npos; };
    // A family, or any entry of families, whose lowered text contains "bert" marks the model as
    // embedding-only.
    if (const auto family = details->find("family"); family != details->end() && isBert(*family)) {
        return true;
    }
    const auto families = details->find("families");
    return families != details->end() && families->is_array() && std::any_of(families->begin(), families->end(), isBert);
}

}

LocalModelChoice LocalModelChoice::fromTags(QByteArrayView json)
{
    const Json tags = BoundedJson::parse(json, maximumDepth);
    if (tags.is_discarded() || !tags.is_object()) {
        return {};
    }
    const auto models = tags.find("models");
    if (models == tags.end() || !models->is_array()) {
        return {};
    }

    LocalModelChoice choice { Result::noChatModel, {}, {} };
    QDateTime newest;
    for (const Json &entry : *models) {
        if (!entry.is_object()) {
            continue;
        }
        // "name" is what requests use; "model" is its older twin.
        const std::string *name = stringMember(entry, "name");
        if (!name || name->empty()) {
            name = stringMember(entry, "model");
        }
        if (!name || name->empty() || isEmbeddingOnly(entry, *name)) {
            continue;
        }
        const std::string *modifiedAt = stringMember(entry, "modified_at");
        // An unreadable date counts as the oldest; of equal dates the first listed wins.
        const QDateTime modified = modifiedAt ? QDateTime::fromString(QString::fromStdString(*modifiedAt), Qt::ISODateWithMs) : QDateTime();
        // The first chat model is always taken; a later one replaces it only with a readable date
        // strictly after the newest. For example, A is listed first with no date and B follows
        // with a readable one: newest is invalid, so B wins. A C with exactly B's date does not
        // replace B.
        const bool newer = choice.result == Result::noChatModel || (modified.isValid() && (!newest.isValid() || modified > newest));
        if (newer) {
            choice = { Result::chatModel, QString::fromStdString(*name), modifiedAt ? QString::fromStdString(*modifiedAt) : QString() };
            newest = modified;
        }
    }
    return choice;
}
