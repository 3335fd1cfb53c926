#include "BoundedJson.h"

#include "Bytes.h"

#include <algorithm>
#include <vector>

namespace {

using Json = nlohmann::json;

// The UTF-8 sequence at `i`: how many bytes it takes and whether it is
// valid. An invalid one takes its longest start that could have begun a
// valid sequence (at least one byte), which then stands for one U+FFFD.
std::pair<qsizetype, bool> utf8Sequence(QByteArrayView bytes, qsizetype i)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return { 1, true };
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // No overlong forms, no encoded surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return { 1, false };
    }
    for (qsizetype k = 1; k < length; ++k) {
        const bool fits = i + k < bytes.size() && byte(i + k) >= (k == 1 ? low : 0x80) && byte(i + k) <= (k == 1 ? high : 0xBF);
        if (!fits) {
            return { k, false };
        }
    }
    return { length, true };
}

// The code unit of a \uXXXX escape starting at `i`, or -1.
int escapedUnit(QByteArrayView bytes, qsizetype i)
{
    if (i + 6 > bytes.size() || bytes[i] != '\\' || bytes[i + 1] != 'u') {
        return -1;
    }
    int unit = 0;
    for (qsizetype k = 2; k < 6; ++k) {
        const int digit = Bytes::hexDigitValue(bytes[i + k]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(int unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(int unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The data with what a strict JSON parser refuses inside strings made
// acceptable: invalid UTF-8 becomes U+FFFD, and so does an escaped surrogate
// without its partner.
QByteArray lenient(QByteArrayView data)
{
    QByteArray result;
    result.reserve(data.size());
    qsizetype i = 0;
    while (i < data.size()) {
        if (data[i] == '\\') {
            const int unit = escapedUnit(data, i);
            if (unit < 0) {
                // Another escape: keep it and the character it escapes.
                result.append(data.sliced(i, std::min<qsizetype>(2, data.size() - i)));
                i += 2;
                continue;
            }
            if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(data, i + 6))) {
                result.append(data.sliced(i, 12));
                i += 12;
                continue;
            }
            result.append(isHighSurrogate(unit) || isLowSurrogate(unit) ? QByteArrayView("\\uFFFD") : data.sliced(i, 6));
            i += 6;
            continue;
        }
        const auto [length, valid] = utf8Sequence(data, i);
        result.append(valid ? data.sliced(i, length) : QByteArrayView("\xEF\xBF\xBD"));
        i += length;
    }
    return result;
}

// Whether the nesting of `data` (outside strings) goes deeper than `limit`.
// Counted before parsing, so a refused document costs one pass.
bool nestsDeeperThan(QByteArrayView data, int limit)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}

namespace BoundedJson {

Json parse(QByteArrayView data, int maximumDepth)
{
    if (nestsDeeperThan(data, maximumDepth)) {
        return Json(Json::value_t::discarded);
    }
    Json json = Json::parse(data.cbegin(), data.cend(), nullptr, false);
    if (json.is_discarded()) {
        const QByteArray repaired = lenient(data);
        json = Json::parse(repaired.cbegin(), repaired.cend(), nullptr, false);
    }
    return json;
}

// Compact JSON text of `value`, cut once it holds `limit` bytes. Walks the
// document with a stack of its own: a server's nesting depth must not
// become ours.
std::string dump(const Json &value, std::size_t limit)
{
    struct Frame
    {
        const Json *node;
        Json::const_iterator next;
        bool first;
    };
    std::string text;
    std::vector<Frame> stack;
    const auto enter = [&](const Json &node) {
        if (node.is_array() || node.is_object()) {
            text += node.is_array() ? '[' : '{';
            stack.push_back({ &node, node.cbegin(), true });
        } else {
            text += node.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
    };
    enter(value);
    while (!stack.empty() && text.size() < limit) {
        Frame &frame = stack.back();
        if (frame.next == frame.node->cend()) {
            text += frame.node->is_array() ? ']' : '}';
            stack.pop_back();
            continue;
        }
        if (!frame.first) {
            text += ',';
        }
        frame.first = false;
        const auto item = frame.next++;
        if (frame.node->is_object()) {
            text += Json(item.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
            text += ':';
        }
        enter(*item);
    }
    if (text.size() > limit) {
        text.resize(limit);
    }
    return text;
}

QString toQString(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}
