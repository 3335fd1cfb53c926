#pragma once

#include "Accessibility.h"
#include "AtspiAccessibility.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// Selected text on Wayland: the focused object of the application that the
// accessibility bus reports active. Trusted when that bus is on and
// keystrokes can be sent; asking for trust turns the bus on and asks the
// desktop for keystrokes.
class WaylandAccessibility : public QObject, public Accessibility
{
    Q_OBJECT

public:
    // `keystrokesPossible` says whether keystrokes can be sent;
    // `requestKeystrokes` asks the desktop for them; `keystrokesKnown` ends
    // once the desktop has said whether they can.
    WaylandAccessibility(std::function<bool()> keystrokesPossible, std::function<void()> requestKeystrokes,
        std::function<QCoro::Task<>()> keystrokesKnown = {}, QObject *parent = nullptr);

    bool isProcessTrusted() const override;
    QCoro::Task<> trustKnown() override;
    QCoro::Task<std::optional<QString>> focusedSelectedText(std::chrono::milliseconds timeout) override;
    void requestTrust() override;
    void openAccessibilitySettings() override;

    // Asks the bus whether it is on; completes with the answer kept, so that
    // a program that reads at once sees it.
    QCoro::Task<> fetchBusState();

Q_SIGNALS:
    void busStateAnswered();

private Q_SLOTS:
    void handleStatusChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void readBusState();

    std::function<bool()> m_keystrokesPossible;
    std::function<void()> m_requestKeystrokes;
    std::function<QCoro::Task<>()> m_keystrokesKnown;
    AtspiAccessibility m_desktop;
    bool m_busEnabled = false;
    bool m_busStateKnown = false;
};
