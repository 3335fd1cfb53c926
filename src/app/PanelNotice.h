#pragma once

#include <QString>

// What the panel shows instead of a translation.
class PanelNotice
{
public:
    enum class Kind {
        message,
        needsAccessibility,
    };

    static PanelNotice message(const QString &text) { return PanelNotice(Kind::message, text); }
    static PanelNotice needsAccessibility() { return PanelNotice(Kind::needsAccessibility, QString()); }

    Kind kind() const { return m_kind; }
    // The message's text; empty for needsAccessibility.
    QString text() const { return m_text; }

    friend bool operator==(const PanelNotice &a, const PanelNotice &b) = default;

private:
    PanelNotice(Kind kind, const QString &text) : m_kind(kind), m_text(text) { }

    Kind m_kind;
    QString m_text;
};
