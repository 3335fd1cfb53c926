#pragma once

#include <QString>

// Keeps a reasoning model's thinking out of the answer shown. A block
// "<think>…</think>" (or "<thinking>…</thinking>") at the very start of the
// content, after nothing but white space, is dropped together with the
// white space and blank lines after it. Pieces may cut a tag anywhere: what
// could still become an opening tag is held back until it is decided. A
// closing tag later in an answer that did not open with a block is the
// model's own text and stays.
class ReasoningFilter
{
public:
    // What of `piece` is shown; empty while the block runs.
    QString take(const QString &piece);
    // At the end of the content: what was still held back (white space, or
    // the start of something that only looked like a tag).
    QString finish();

    // Inside (or just after) the block, or holding back what may open one:
    // the answer so far is not to be handed over again.
    bool holdsBack() const { return m_reasoned ? m_state != State::answer : !m_held.isEmpty(); }
    // The content ended inside the block, or had nothing after it.
    bool onlyReasoned() const { return m_reasoned && m_state != State::answer; }

private:
    enum class State {
        start,
        reasoning,
        afterReasoning,
        answer,
    };

    State m_state = State::start;
    bool m_reasoned = false;
    QString m_held;
    QString m_closingTag;
};
