/*
 * Reads one line of a streamed chat answer in a single pass over its bytes: Scanner checks the
 * whole line against JSON syntax while keeping only message.content, whether message.thinking is
 * non-empty, done and error. Values it does not keep are walked and discarded, strings are decoded
 * only when they hold escapes, and nesting is counted so that depth stays bounded. Any syntax
 * error, or anything but white space after the object, makes parse() return a default line with
 * readable false.
 */
#include "OllamaChatLine.h"

namespace {

// Nesting deeper than this is refused, so a hostile line cannot exhaust the stack.
constexpr int maximumDepth = 128;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Encodes a code point as 1 to 4 UTF-8 bytes; for example U+00E9 gives 0xC3 0xA9 (0xC0 | 0xE9 >>
// 6, then 0x80 | 0xE9 & 0x3F). Its only caller passes at most 0x10FFFF, as four hex digits or a
// surrogate pair can give no more.
void appendUtf8(QByteArray &out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out.append(char(codePoint));
    } else if (codePoint < 0x800) {
        out.append(char(0xC0 | (codePoint >> 6)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.append(char(0xE0 | (codePoint >> 12)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else {
        out.append(char(0xF0 | (codePoint >> 18)));
        out.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    }
}

class Scanner
{
public:
    explicit Scanner(QByteArrayView text) : m_p(text.begin()), m_end(text.end()) { }

    // Depth 1 is the top object; the line is whole only if the pointer reaches the end after
    // trailing white space, so two objects on one line are refused.
    bool line(OllamaChatLine &result)
    {
        skipSpace();
        if (!object(1, [&](QByteArrayView key) { return topMember(key, result); })) {
            return false;
        }
        skipSpace();
        return m_p == m_end;
    }

private:
    bool topMember(QByteArrayView key, OllamaChatLine &result)
    {
        // Only a member whose value starts as expected is read; otherwise it is skipped like any
        // other value, so a "message" that is a string, or "done": null, is accepted and changes
        // nothing. A repeated content member overwrites the earlier one.
        if (key == "message" && peek() == '{') {
            return object(2, [&](QByteArrayView name) {
                if (name == "content" && peek() == '"') {
                    return text(&result.content);
                }
                if (name == "thinking" && peek() == '"') {
                    // Escapes stand for at least one character each.
                    QByteArrayView raw;
                    if (!string(&raw, nullptr)) {
                        return false;
                    }
                    result.thinking = !raw.isEmpty();
                    return true;
                }
                return value(3);
            });
        }
        if (key == "done" && (peek() == 't' || peek() == 'f')) {
            result.done = peek() == 't';
            return value(2);
        }
        if (key == "error") {
            if (peek() == '"') {
                QString error;
                if (!text(&error)) {
                    return false;
                }
                result.error = error;
                return true;
            }
            // Any other value is kept as its JSON text, from its first byte to where value()
            // stopped: "error": 42 gives "42", and an object keeps its spacing as sent.
            const char *start = m_p;
            if (!value(2)) {
                return false;
            }
            result.error = QString::fromUtf8(start, m_p - start);
            return true;
        }
        return value(2);
    }

    char peek() const { return m_p == m_end ? '\0' : *m_p; }

    void skipSpace()
    {
        while (m_p != m_end && isSpace(*m_p)) {
            ++m_p;
        }
    }

    // An object whose members' values `member` reads (or skips) with the
    // key given; the key is decoded only when it has escapes.
    template<typename Member>
    bool object(int depth, Member member)
    {
        // `depth` counts the object itself; past maximumDepth the whole line fails rather than
        // recursing further.
        if (depth > maximumDepth || peek() != '{') {
            return false;
        }
        ++m_p;
        skipSpace();
        if (peek() == '}') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            // Declared inside the loop so each key's decoded bytes outlive the call to `member`,
            // which receives a view that may point into them.
            QByteArray decodedKey;
            QByteArrayView key;
            if (!string(&key, &decodedKey)) {
                return false;
            }
            skipSpace();
            if (peek() != ':') {
                return false;
            }
            ++m_p;
            skipSpace();
            if (!member(key)) {
                return false;
            }
            skipSpace();
            if (peek() == ',') {
                ++m_p;
                continue;
            }
            if (peek() == '}') {
                ++m_p;
                return true;
            }
            return false;
        }
    }

    bool array(int depth)
    {
        if (depth > maximumDepth) {
            return false;
        }
        ++m_p;
        skipSpace();
        if (peek() == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!value(depth + 1)) {
                return false;
            }
            skipSpace();
            if (peek() == ',') {
                ++m_p;
                continue;
            }
            if (peek() == ']') {
                ++m_p;
                return true;
            }
            return false;
        }
    }

    // Any value, checked and skipped.
    bool value(int depth)
    {
        switch (peek()) {
        case '{':
            // Member values of a skipped object are one level deeper, so nested arrays and nested
            // objects both count toward maximumDepth.
            return object(depth, [this, depth](QByteArrayView) { return value(depth + 1); });
        case '[':
            return array(depth);
        case '"':
            return string(nullptr, nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool literal(QByteArrayView word)
    {
        if (m_end - m_p < word.size() || QByteArrayView(m_p, word.size()) != word) {
            return false;
        }
        m_p += word.size();
        return true;
    }

    bool digits()
    {
        const char *start = m_p;
        while (m_p != m_end && isDigit(*m_p)) {
            ++m_p;
        }
        return m_p != start;
    }

    // Follows JSON's number grammar: optional minus, a lone 0 or digits, then an optional fraction
    // and exponent. "01" stops after the 0 and then fails at the caller, while "-", "1." or "1e"
    // fail here; an empty value at the end also lands here and fails for lack of digits.
    bool number()
    {
        if (peek() == '-') {
            ++m_p;
        }
        if (peek() == '0') {
            ++m_p;
        } else if (!digits()) {
            return false;
        }
        if (peek() == '.') {
            ++m_p;
            if (!digits()) {
                return false;
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_p;
            if (peek() == '+' || peek() == '-') {
                ++m_p;
            }
            if (!digits()) {
                return false;
            }
        }
        return true;
    }

    // `decoded` must live until fromUtf8 has copied, since `raw` may point into it.
    bool text(QString *out)
    {
        QByteArrayView raw;
        QByteArray decoded;
        if (!string(&raw, &decoded)) {
            return false;
        }
        *out = QString::fromUtf8(raw);
        return true;
    }

    // A string at the current position. `raw` receives its content: the
    // bytes between the quotes, or, when there are escapes, `decoded`
    // (UTF-8) with them undone. Both may be null when only checking.
    bool string(QByteArrayView *raw, QByteArray *decoded)
    {
        if (peek() != '"') {
            return false;
        }
        const char *start = ++m_p;
        bool escaped = false;
        while (m_p != m_end && *m_p != '"') {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                escaped = true;
                if (++m_p == m_end) {
                    return false;
                }
                if (*m_p == 'u') {
                    for (int i = 0; i < 4; ++i) {
                        if (++m_p == m_end || hexValue(*m_p) < 0) {
                            return false;
                        }
                    }
                } else if (!QByteArrayView("\"\\/bfnrt").contains(*m_p)) {
                    return false;
                }
            }
            ++m_p;
        }
        if (m_p == m_end) {
            return false;
        }
        const QByteArrayView content(start, m_p - start);
        ++m_p;
        if (raw) {
            *raw = escaped && decoded ? unescape(content, *decoded) : content;
        }
        return true;
    }

    // Escapes already checked by string().
    static QByteArrayView unescape(QByteArrayView content, QByteArray &out)
    {
        out.reserve(content.size());
        for (qsizetype i = 0; i < content.size(); ++i) {
            const char c = content[i];
            if (c != '\\') {
                out.append(c);
                continue;
            }
            const char kind = content[++i];
            switch (kind) {
            case 'b':
                out.append('\b');
                break;
            case 'f':
                out.append('\f');
                break;
            case 'n':
                out.append('\n');
                break;
            case 'r':
                out.append('\r');
                break;
            case 't':
                out.append('\t');
                break;
            case 'u': {
                char32_t unit = hex4(content, i + 1);
                i += 4;
                if (unit >= 0xD800 && unit <= 0xDBFF && i + 6 < content.size() && content[i + 1] == '\\' && content[i + 2] == 'u') {
                    const char32_t low = hex4(content, i + 3);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    }
                }
                // A lone surrogate stands for nothing.
                appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t(0xFFFD) : unit);
                break;
            }
            default:
                out.append(kind);
            }
        }
        return out;
    }

    // Used only on digits string() has already checked, so hexValue never returns -1 here.
    static char32_t hex4(QByteArrayView content, qsizetype at)
    {
        char32_t value = 0;
        for (qsizetype i = at; i < at + 4; ++i) {
            value = value * 16 + char32_t(hexValue(content[i]));
        }
        return value;
    }

    const char *m_p;
    const char *m_end;
};

}

// A failed scan may have set some members already, so the result is reset to the default rather
// than returned half-filled.
OllamaChatLine OllamaChatLine::parse(QByteArrayView line)
{
    OllamaChatLine result;
    if (!Scanner(line).line(result)) {
        return {};
    }
    result.readable = true;
    return result;
}
