#include "StreamedText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>

namespace {

// Whether `text` holds a character that sets or embeds a right-to-left
// direction: a TextEdit takes its direction and alignment from the first
// strong character of its text, so text with such characters is never
// split between two.
bool hasDirectionalText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t character = text[i].unicode();
        if (QChar::isHighSurrogate(character) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            character = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (QChar::direction(character)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirPDF:
        case QChar::DirRLI:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

}

StreamedText::StreamedText(QObject *parent) : QObject(parent)
{
    m_nextFrame.setSingleShot(true);
    m_nextFrame.setTimerType(Qt::PreciseTimer);
    connect(&m_nextFrame, &QTimer::timeout, this, &StreamedText::handOn);
}

void StreamedText::setSource(const QString &source)
{
    if (source == m_source) {
        return;
    }
    m_source = source;
    Q_EMIT sourceChanged();
    if (m_nextFrame.isActive()) {
        return;
    }
    const auto sinceHandOn = std::chrono::milliseconds(m_sinceHandOn.isValid() ? m_sinceHandOn.elapsed() : frameInterval.count());
    if (!m_streaming || sinceHandOn >= frameInterval) {
        handOn();
    } else {
        m_nextFrame.start(frameInterval - sinceHandOn);
    }
}

void StreamedText::setStreaming(bool streaming)
{
    if (streaming == m_streaming) {
        return;
    }
    m_streaming = streaming;
    Q_EMIT streamingChanged();
    if (!streaming && m_nextFrame.isActive()) {
        m_nextFrame.stop();
        handOn();
    }
    if (!streaming && m_settledChunks > 0) {
        writeWhole();
    }
}

void StreamedText::setDocument(QQuickTextDocument *document)
{
    if (document == m_document) {
        return;
    }
    m_document = document;
    Q_EMIT documentChanged();
}

void StreamedText::setSettledDocument(QQuickTextDocument *document)
{
    if (document == m_settledDocument) {
        return;
    }
    m_settledDocument = document;
    Q_EMIT settledDocumentChanged();
}

void StreamedText::handOn()
{
    m_sinceHandOn.start();
    if (m_source == m_text) {
        return;
    }
    const QString before = m_text;
    m_text = m_source;
    // A line end split between two pieces would make two line breaks of one.
    const bool grew = m_text.size() > before.size() && !before.isEmpty() && QStringView(m_text).startsWith(before)
        && !(before.endsWith(u'\r') && m_text.at(before.size()) == u'\n');
    if (grew) {
        const QString piece = m_text.sliced(before.size());
        const bool directional = hasDirectionalText(piece);
        // Text that could turn the direction of the last lines alone brings
        // the settled ones back.
        if (m_document && (m_streaming || m_settledChunks == 0) && !(directional && m_settledChunks > 0)) {
            m_directional = m_directional || directional;
            QTextCursor cursor(m_document->textDocument());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(piece);
            if (m_streaming && !m_directional) {
                settleLines();
            }
        } else {
            writeWhole();
        }
        Q_EMIT appended(piece);
    } else {
        writeWhole();
        Q_EMIT replaced();
    }
    Q_EMIT textChanged();
}

void StreamedText::writeWhole()
{
    m_directional = hasDirectionalText(m_text);
    if (m_document) {
        m_document->textDocument()->setPlainText(m_text);
    }
    if (m_settledChunks > 0) {
        if (m_settledDocument) {
            m_settledDocument->textDocument()->clear();
        }
        m_settledChunks = 0;
        Q_EMIT settledChunksChanged();
    }
}

void StreamedText::settleLines()
{
    if (!m_settledDocument) {
        return;
    }
    QTextDocument *document = m_document->textDocument();
    // Lays out what is not laid out yet.
    document->documentLayout()->documentSize();
    const QTextBlock block = document->lastBlock();
    const QTextLayout *layout = block.layout();
    if (!layout) {
        return;
    }
    // More text can only lengthen the last word, which starts after the last
    // break opportunity, or end it: the lines before the one it starts on
    // stay as they are. So do the lines a word too long for one line filled.
    // Paragraphs before the last one are done.
    int settled = 0;
    if (layout->lineCount() >= 2) {
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, block.text());
        breaks.toEnd();
        const int lastWord = static_cast<int>(std::max<qsizetype>(breaks.toPreviousBoundary(), 0));
        const QTextLine lastWordLine = layout->lineForTextPosition(lastWord);
        if (lastWordLine.isValid()) {
            settled = lastWordLine.textStart() == lastWord ? layout->lineAt(layout->lineCount() - 1).textStart() : lastWordLine.textStart();
        }
    }
    if (settled <= 0 && block.position() == 0) {
        return;
    }
    // The settled text goes on below what settled before; the break between
    // the two documents stands for a line break or a paragraph's end.
    QTextCursor moving(document);
    moving.setPosition(settled > 0 ? block.position() + settled : block.position() - 1, QTextCursor::KeepAnchor);
    const QString chunk = moving.selection().toPlainText();
    if (settled <= 0) {
        moving.setPosition(0);
        moving.setPosition(block.position(), QTextCursor::KeepAnchor);
    }
    moving.removeSelectedText();
    QTextDocument *settledDocument = m_settledDocument->textDocument();
    QTextCursor appending(settledDocument);
    appending.movePosition(QTextCursor::End);
    if (m_settledChunks > 0) {
        appending.insertBlock();
    }
    appending.insertText(chunk);
    ++m_settledChunks;
    Q_EMIT settledChunksChanged();
}
