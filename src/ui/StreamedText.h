#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

// Hands a text that changes faster than the screen (an answer as it streams
// in) on to a view at most once a frame. Outside a stream every change is
// handed on at once, and the stream's last text as soon as it ends. A text
// that only grew is handed on as the piece to append, so the view extends
// its layout instead of laying the whole text out again.
class StreamedText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool streaming READ isStreaming WRITE setStreaming NOTIFY streamingChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    static constexpr std::chrono::milliseconds frameInterval { 16 };

    explicit StreamedText(QObject *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    bool isStreaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    // What the view shows: the source as of the last hand-on.
    QString text() const { return m_text; }

Q_SIGNALS:
    void sourceChanged();
    void streamingChanged();
    // The text is what it was followed by `piece`.
    void appended(const QString &piece);
    // The text changed in any other way.
    void replaced();
    void textChanged();

private:
    void handOn();

    QString m_source;
    QString m_text;
    bool m_streaming = false;
    QTimer m_nextFrame;
    QElapsedTimer m_sinceHandOn;
};
