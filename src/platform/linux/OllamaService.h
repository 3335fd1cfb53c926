#pragma once

#include "OllamaLimits.h"
#include "OnDeviceModel.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>

class OllamaHttpExchange;

// The client side of one local model service: its address and what its
// last check found. Main thread only.
class OllamaService : public QObject
{
    Q_OBJECT

public:
    OllamaService(const QUrl &baseUrl, const OllamaLimits &limits);
    ~OllamaService() override;

    const QUrl &baseUrl() const { return m_baseUrl; }
    const OllamaLimits &limits() const { return m_limits; }
    QUrl url(const QString &path) const;

    // What the last check found; available until the first one has ended.
    OnDeviceAvailability availability() const { return m_availability; }
    // The model to chat with, when available.
    const QString &model() const { return m_model; }

    // Starts a check unless one is running. Returns at once.
    void check();
    // Calls `then` (unless `context` is gone) once the running check, or a
    // new one, has ended. Never calls it before returning.
    void afterCheck(QObject *context, std::function<void()> then);

    // Why no service answers: no program to run it, or it is not running.
    static OnDeviceAvailability unreachableAvailability();

    // Asks the service, once a check has found a model, to load it.
    // Nothing waits for the answer.
    void prewarm();

Q_SIGNALS:
    // Every check's end.
    void checked();
    // A check found a different availability (the first check always does).
    void availabilityChanged();

private:
    void finishCheck();

    QUrl m_baseUrl;
    OllamaLimits m_limits;

    OnDeviceAvailability m_availability = OnDeviceAvailability::available;
    QString m_model;
    bool m_checkedOnce = false;

    QPointer<OllamaHttpExchange> m_check;
    QTimer m_checkTimer;
    QByteArray m_checkBody;
    bool m_checkConnected = false;
    bool m_checkFailed = false;
};
