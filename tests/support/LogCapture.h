#pragma once

#include <QByteArrayView>
#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

// Turns every tralvento.* category on, debug included, and records their
// messages as "category: message" while it lives; other messages go on to
// the handler before it. One at a time.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("tralvento.*=true"));
    }

    ~LogCapture()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList messages() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_messages;
    }

    // Those of one category, without its name.
    QStringList messages(const QString &category) const
    {
        QStringList found;
        const QString prefix = category + QStringLiteral(": ");
        for (const QString &message : messages()) {
            if (message.startsWith(prefix)) {
                found.append(message.mid(prefix.size()));
            }
        }
        return found;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *capture = s_current;
        if (capture && context.category && QByteArrayView(context.category).startsWith("tralvento.")) {
            const QMutexLocker lock(&capture->m_mutex);
            capture->m_messages.append(QString::fromLatin1(context.category) + QStringLiteral(": ") + message);
        } else if (capture && capture->m_previous) {
            capture->m_previous(type, context, message);
        }
    }

    inline static LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages;
};
