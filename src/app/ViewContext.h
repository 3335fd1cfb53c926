#pragma once

#include <QtGlobal>

#include <memory>

class DesktopAppearance;
class QQmlEngine;

// What every window's QML view is made in: one engine, made on first use,
// whose theme follows the desktop's light or dark appearance. Main thread
// only.
class ViewContext
{
public:
    // `appearance` may be null: light, and no compositor. Not owned.
    explicit ViewContext(const DesktopAppearance *appearance);
    ~ViewContext();
    Q_DISABLE_COPY_MOVE(ViewContext)

    QQmlEngine *engine();
    // Whether a compositor draws translucent windows at this moment.
    bool compositing() const;

private:
    const DesktopAppearance *m_appearance;
    std::unique_ptr<QQmlEngine> m_engine;
};
