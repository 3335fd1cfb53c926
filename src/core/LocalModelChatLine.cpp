/*
 * Reads one line of the local service's streamed chat answer into a LocalModelChatLine. parse
 * first runs a strict SAX pass whose handler copies message.content, message.thinking and done as
 * their events arrive. The handler returns false to stop the pass on anything it leaves to the
 * full reader. Only then is the line parsed into a depth-bounded document and read member by
 * member, which is the only path that fills error.
 */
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

// Reads the members a line is read for straight from the parser's events,
// without building the document, for the lines the service sends while it
// streams. Gives up on everything else (an error member, a top level that
// is not an object, nesting past the limit, text a strict parser refuses):
// such a line is read whole. As in the document, the last of repeated
// members counts.
class StreamedLineEvents
{
public:
    explicit StreamedLineEvents(LocalModelChatLine &line) : m_line(line) { }

    bool null() { return scalar(); }
    bool boolean(bool value)
    {
        // Only a boolean directly under done counts. Its key has already reset done to false, so a
        // non-boolean or nested value leaves it false, as in the document path.
        if (m_depth == 1 && m_topMember == TopMember::done) {
            m_line.done = value;
        }
        return scalar();
    }
    bool number_integer(Json::number_integer_t) { return scalar(); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
    bool number_float(Json::number_float_t, const Json::string_t &) { return scalar(); }
    bool binary(Json::binary_t &) { return scalar(); }
    bool string(Json::string_t &value)
    {
        // Strings are read only as direct members of the message object. A content given as an
        // array or object leaves content empty, since its key already cleared it.
        if (m_inMessage && m_depth == 2) {
            if (m_messageMember == MessageMember::content) {
                m_line.content = BoundedJson::toQString(value);
            } else if (m_messageMember == MessageMember::thinking) {
                m_line.thinking = !value.empty();
            }
        }
        return scalar();
    }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t &name)
    {
        if (m_depth == 1) {
            m_topMember = name == "message" ? TopMember::message
                : name == "done"            ? TopMember::done
                : name == "error"           ? TopMember::error
                                            : TopMember::other;
            // Returning false ends the SAX pass, so parse reads the line again as a document, and
            // that path can also render an error that is not a string.
            if (m_topMember == TopMember::error) {
                return false;
            }
            // Each message or done key resets what an earlier member of the same name set, which
            // is how the last of repeated members wins.
            if (m_topMember == TopMember::message) {
                m_line.content.clear();
                m_line.thinking = false;
            } else if (m_topMember == TopMember::done) {
                m_line.done = false;
            }
        } else if (m_inMessage && m_depth == 2) {
            m_messageMember = name == "content" ? MessageMember::content
                : name == "thinking"            ? MessageMember::thinking
                                                : MessageMember::other;
            if (m_messageMember == MessageMember::content) {
                m_line.content.clear();
            } else if (m_messageMember == MessageMember::thinking) {
                m_line.thinking = false;
            }
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    enum class TopMember { other, message, done, error };
    enum class MessageMember { other, content, thinking };

    // A value at depth 0 means the line is a bare scalar rather than an object, so the pass gives
    // up.
    bool scalar() const { return m_depth > 0; }
    bool open(bool isObject)
    {
        // A top-level array is refused here for the same reason.
        if (m_depth == 0 && !isObject) {
            return false;
        }
        // Depth 129 aborts the pass; the line then goes to BoundedJson::parse with the same limit.
        if (++m_depth > LocalModelChatLine::maximumDepth) {
            return false;
        }
        // Only an object at depth 2 under message opens the message. close leaves it when depth 2
        // ends, so objects nested deeper inside it do not.
        if (m_depth == 2 && isObject && m_topMember == TopMember::message) {
            m_inMessage = true;
            m_messageMember = MessageMember::other;
        }
        return true;
    }
    bool close()
    {
        if (m_depth == 2) {
            m_inMessage = false;
        }
        --m_depth;
        return true;
    }

    LocalModelChatLine &m_line;
    int m_depth = 0;
    TopMember m_topMember = TopMember::other;
    MessageMember m_messageMember = MessageMember::other;
    bool m_inMessage = false;
};

}

LocalModelChatLine LocalModelChatLine::parse(QByteArrayView line)
{
    LocalModelChatLine streamed;
    StreamedLineEvents events(streamed);
    // sax_parse returns true only if the whole line parsed and no handler returned false.
    if (Json::sax_parse(line.cbegin(), line.cend(), &events)) {
        streamed.readable = true;
        return streamed;
    }

    LocalModelChatLine result;
    const Json json = BoundedJson::parse(line, maximumDepth);
    // Text that does not parse, or parses to something other than an object, leaves readable
    // false.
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
        // A non-string error, such as an object, is kept as its JSON text, bounded by
        // errorTextBytes.
        result.error = error->is_string() ? BoundedJson::toQString(error->get_ref<const std::string &>())
                                          : BoundedJson::toQString(BoundedJson::dump(*error, errorTextBytes));
    }
    return result;
}
