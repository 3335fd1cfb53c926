#include "KeystrokeGrant.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// A token is a short line; anything larger is not ours.
constexpr qint64 largestToken = 4096;

}

KeystrokeGrant::KeystrokeGrant(QString folder, std::function<QString()> earlier)
    : m_folder(std::move(folder)), m_earlier(std::move(earlier))
{
}

QString KeystrokeGrant::defaultFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/tralvento");
}

QString KeystrokeGrant::filePath() const
{
    return m_folder + QStringLiteral("/keystroke-grant");
}

QString KeystrokeGrant::token() const
{
    QFile file(filePath());
    if (!file.exists()) {
        return m_earlier ? m_earlier() : QString();
    }
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestToken) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool KeystrokeGrant::setToken(const QString &token)
{
    if (!QDir().mkpath(m_folder)) {
        return false;
    }
    // Only the folder we made our own is narrowed, never a parent.
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Before the token is in it: the new file is never readable by others.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    file.write(token.toUtf8());
    return file.commit();
}
