#pragma once

#include <QString>

// What the panel shows instead of a translation, or beside the one it keeps.
class PanelNotice
{
public:
    enum class Kind {
        message,
        needsAccessibility,
        // A message under the result, which stays: a replace that pasted
        // nothing leaves the answer to copy or to replace again.
        besideResult,
    };

    static PanelNotice message(const QString &text) { return PanelNotice(Kind::message, text); }
    static PanelNotice needsAccessibility() { return PanelNotice(Kind::needsAccessibility, QString()); }
    static PanelNotice besideResult(const QString &text) { return PanelNotice(Kind::besideResult, text); }

    Kind kind() const { return m_kind; }
    // The message's text; empty for needsAccessibility.
    QString text() const { return m_text; }

    friend bool operator==(const PanelNotice &a, const PanelNotice &b) = default;

private:
    PanelNotice(Kind kind, const QString &text) : m_kind(kind), m_text(text) { }

    Kind m_kind;
    QString m_text;
};
