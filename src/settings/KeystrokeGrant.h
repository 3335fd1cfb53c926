#pragma once

#include <QString>

#include <functional>

// The desktop's token that gives back our grant to send keystrokes, so the
// user is asked once. Program state rather than a setting: a small file of
// its own under $XDG_STATE_HOME/tralvento, readable by the user alone and
// replaced whole on each write. A grant rather than a secret, but kept out
// of logs all the same.
class KeystrokeGrant
{
public:
    // `folder` holds the file. `earlier` gives the token an older version
    // kept elsewhere; it is asked only while no file has been written.
    explicit KeystrokeGrant(QString folder = defaultFolder(), std::function<QString()> earlier = {});

    // $XDG_STATE_HOME/tralvento, or ~/.local/state/tralvento where that is
    // unset or not an absolute path.
    static QString defaultFolder();

    // Empty when none is kept.
    QString token() const;
    // False where the file could not be written; the old one then stays.
    bool setToken(const QString &token);

    QString filePath() const;

private:
    QString m_folder;
    std::function<QString()> m_earlier;
};
