#pragma once

// Pieces the panel platform tests share: the panel-like window that logs
// its keys, another raw X client standing in for another program, and
// waiting for an x11_text_window to be the active one.

#include "X11Support.h"
#include "X11TestSupport.h"
#include "X11Workspace.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QList>
#include <QPainter>
#include <QRasterWindow>

#include <xcb/xcb.h>

#include <cstdlib>

// On top, out of the task bar, pager and window cycle, never activated by
// the window manager or by a click; an override-redirect window is mapped at
// once, so it can take a keyboard grab right away.
inline constexpr Qt::WindowFlags panelWindowFlags
    = Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;

// A window with the panel's flags that records the key presses Qt delivers.
class KeyLogWindow : public QRasterWindow
{
public:
    struct Key
    {
        QString text;
        quint32 nativeScanCode = 0;
        quint32 nativeModifiers = 0;
    };

    KeyLogWindow()
    {
        setFlags(panelWindowFlags);
        setGeometry(500, 500, 300, 120);
    }

    QList<Key> keys;

    QString typed() const
    {
        QString text;
        for (const Key &key : keys) {
            text += key.text;
        }
        return text;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), Qt::darkCyan);
    }
    void keyPressEvent(QKeyEvent *event) override { keys.append({ event->text(), event->nativeScanCode(), event->nativeModifiers() }); }
};

// A program of its own on the display, talking X directly.
class RawClient
{
public:
    RawClient() : m_connection(xcb_connect(nullptr, nullptr)) { m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }
    ~RawClient() { xcb_disconnect(m_connection); }
    Q_DISABLE_COPY_MOVE(RawClient)

    xcb_connection_t *connection() const { return m_connection; }

    // A mapped window; override-redirect ones are not managed.
    xcb_window_t createWindow(bool overrideRedirect, QRect geometry = QRect(0, 0, 50, 50))
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const quint32 values[] = { overrideRedirect ? 1u : 0u };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, qint16(geometry.x()), qint16(geometry.y()),
            quint16(geometry.width()), quint16(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_connection, window);
        sync();
        return window;
    }

    bool grabKeyboard(xcb_window_t window)
    {
        const X11::Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
            m_connection, xcb_grab_keyboard(m_connection, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
        return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    }

    void ungrabKeyboard()
    {
        xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
        sync();
    }

    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// The window an x11_text_window shows, once the window manager has made it
// the active one.
inline std::optional<RunningApplication> waitUntilActive(TextWindow &window)
{
    X11Workspace workspace;
    std::optional<RunningApplication> front;
    const bool active = window.isReady()
        && QTest::qWaitFor(
            [&] {
                front = workspace.activeApplication();
                return front && front->processId == window.processId() && window.state().value(QStringLiteral("focused")).toBool();
            },
            10000);
    return active ? front : std::nullopt;
}

// The core modifier bits the keyboard holds now.
inline quint16 heldModifierState()
{
    xcb_connection_t *connection = X11::connection();
    const X11::Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, X11::rootWindow(connection)), nullptr));
    return pointer ? pointer->mask & 0xFF : 0xFFFF;
}
