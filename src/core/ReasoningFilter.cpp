/*
 * Separates a leading reasoning block from streamed content with a small state machine. It skips
 * leading white space and holds text in m_held until the text opens one of the tag pairs or
 * clearly cannot. After an opening tag it drops everything up to the matching closing tag, then
 * the white space that follows. Once the answer state is reached, each piece passes straight
 * through without buffering. finish() releases whatever was still undecided.
 */
#include "ReasoningFilter.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

struct Tags
{
    QStringView opening;
    QStringView closing;
};

constexpr std::array<Tags, 2> reasoningTags { {
    { u"<think>", u"</think>" },
    { u"<thinking>", u"</thinking>" },
} };

// The index of the first character that is not a space, or text.size() when every character is
// one.
qsizetype firstNonSpace(const QString &text)
{
    const auto it = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); });
    return it - text.cbegin();
}

}

QString ReasoningFilter::take(const QString &piece)
{
    if (m_state == State::answer) {
        return piece;
    }
    m_held += piece;
    for (;;) {
        switch (m_state) {
        case State::start: {
            const QStringView rest = QStringView(m_held).sliced(firstNonSpace(m_held));
            if (rest.isEmpty()) {
                return {};
            }
            bool undecided = false;
            for (const Tags &tags : reasoningTags) {
                if (rest.startsWith(tags.opening)) {
                    m_closingTag = tags.closing.toString();
                    m_held = rest.sliced(tags.opening.size()).toString();
                    m_state = State::reasoning;
                    m_reasoned = true;
                    break;
                }
                // A rest such as "<thin" is still a prefix of an opening tag, so it is held. A
                // rest such as "<b" matches neither tag and ends the wait at once.
                undecided = undecided || tags.opening.startsWith(rest);
            }
            if (m_state == State::reasoning) {
                continue;
            }
            if (undecided) {
                return {};
            }
            m_state = State::answer;
            return std::exchange(m_held, {});
        }
        case State::reasoning: {
            const qsizetype end = m_held.indexOf(m_closingTag);
            if (end < 0) {
                // Only a closing tag's start can matter later.
                m_held = m_held.right(m_closingTag.size() - 1);
                return {};
            }
            m_held.remove(0, end + m_closingTag.size());
            m_state = State::afterReasoning;
            continue;
        }
        case State::afterReasoning: {
            const qsizetype start = firstNonSpace(m_held);
            // Only white space has come after the block so far. It is dropped, and the state stays
            // unchanged for the next piece.
            if (start == m_held.size()) {
                m_held.clear();
                return {};
            }
            m_state = State::answer;
            return std::exchange(m_held, {}).sliced(start);
        }
        case State::answer:
            return std::exchange(m_held, {});
        }
    }
}

QString ReasoningFilter::finish()
{
    if (m_state != State::start) {
        return {};
    }
    if (!m_held.isEmpty()) {
        m_state = State::answer;
    }
    return std::exchange(m_held, {});
}
