#pragma once

#include <QByteArray>

#include <optional>

// AT-SPI serves its bus connections from GLib's default main context, and
// the main thread runs that context when Qt's loop there is GLib's: it would
// serve those connections while the accessibility thread uses them. The
// application object is made while one of these lives, so the main thread
// gets Qt's own loop; threads started afterwards keep GLib loops of their own.
class MainThreadWithoutGlib
{
public:
    MainThreadWithoutGlib();
    ~MainThreadWithoutGlib();
    MainThreadWithoutGlib(const MainThreadWithoutGlib &) = delete;
    MainThreadWithoutGlib &operator=(const MainThreadWithoutGlib &) = delete;

private:
    // What the environment said before; programs we start inherit it back.
    std::optional<QByteArray> m_previous;
};
