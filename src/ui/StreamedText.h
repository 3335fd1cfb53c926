#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

// Hands a text that changes faster than the screen (an answer as it streams
// in) on to a view at most once a frame. Outside a stream every change is
// handed on at once, and the stream's last text as soon as it ends. A text
// that only grew is handed on as the piece to append, so the view extends
// its layout instead of laying the whole text out again.
//
// With a `document` (a TextEdit's), the hand-ons are written into it. With a
// `settledDocument` too (a TextEdit's shown right above it), the lines that
// more text can no longer change move there while a stream lasts, so that
// a hand-on lays out and redraws the last lines only, not the whole answer
// (a TextEdit draws all of its text again at every change); the stream's
// end writes the whole text into `document` again.
class StreamedText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool streaming READ isStreaming WRITE setStreaming NOTIFY streamingChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QQuickTextDocument *settledDocument READ settledDocument WRITE setSettledDocument NOTIFY settledDocumentChanged)
    Q_PROPERTY(int settledChunks READ settledChunks NOTIFY settledChunksChanged)

public:
    static constexpr std::chrono::milliseconds frameInterval { 16 };

    explicit StreamedText(QObject *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    bool isStreaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    // What the view shows: the source as of the last hand-on.
    QString text() const { return m_text; }
    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    QQuickTextDocument *settledDocument() const { return m_settledDocument; }
    void setSettledDocument(QQuickTextDocument *document);
    // How often lines moved to the settled document since the text was
    // last written whole.
    int settledChunks() const { return m_settledChunks; }

Q_SIGNALS:
    void sourceChanged();
    void streamingChanged();
    // The text is what it was followed by `piece`.
    void appended(const QString &piece);
    // The text changed in any other way.
    void replaced();
    void textChanged();
    void documentChanged();
    void settledDocumentChanged();
    void settledChunksChanged();

private:
    void handOn();
    void writeWhole();
    void settleLines();

    QString m_source;
    QString m_text;
    QPointer<QQuickTextDocument> m_document;
    QPointer<QQuickTextDocument> m_settledDocument;
    int m_settledChunks = 0;
    // Whether the text holds right-to-left characters.
    bool m_directional = false;
    bool m_streaming = false;
    QTimer m_nextFrame;
    QElapsedTimer m_sinceHandOn;
};
