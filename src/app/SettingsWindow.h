#pragma once

#include "SettingsWindowController.h"
#include "WindowView.h"

#include <QPointer>
#include <QScreen>

#include <memory>

class AppInterface;
class QQuickItem;
class QQuickWindow;
class ViewContext;

// The settings window: one ordinary top-level window (so it has a task bar
// entry while it is open, and none once closed), made on the first show()
// and reused for good. Its size is the form's: 420 wide, as tall as the
// content, not resizable, without a minimise button.
class SettingsWindow : public SettingsWindowController
{
    Q_OBJECT

public:
    static constexpr int width = 420;

    // The form works on `app`, in a view made in `views`; neither is owned.
    SettingsWindow(AppInterface &app, ViewContext &views, QObject *parent = nullptr);
    ~SettingsWindow() override;

    // Creates the window on first use (centred on the screen under the
    // pointer), then shows it, raises it and asks for the focus, with
    // `activationToken` where there is one.
    void show(const QString &activationToken) override;

    // Absent until the first show().
    QQuickWindow *window() const { return m_window.get(); }
    QQuickItem *view() const { return m_view.view(); }

    // Opens the settings on the very first start, once: reads and then sets
    // "hasLaunchedBefore" in the settings file. True when it opened them.
    static bool openOnFirstLaunch(AppInterface &app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool create();
    void fitContent();

    AppInterface &m_app;
    std::unique_ptr<QQuickWindow> m_window;
    // Declared after the window: the view goes first.
    WindowView m_view;
    QPointer<QScreen> m_screen;
    bool m_centring = false;
};
