#pragma once

#include "SessionBusService.h"

#include <QStringList>

// A session bus entry in memory: whether the name is won and whether calls
// reach an instance are set by the test; requests from peers are made with
// the signals, which tests emit directly.
class FakeSessionBusService : public SessionBusService
{
    Q_OBJECT

public:
    using SessionBusService::SessionBusService;

    bool claim() override;
    void release() override;
    bool callReopen(const QString &activationToken) override;
    Delivery callTranslateService(const QString &text) override;
    Delivery callTranslateSelection() override;

    // What claim() answers.
    bool claimSucceeds = true;
    // What the two calls answer: whether an instance is running. A text over
    // the limit is refused as the real entry refuses it.
    bool instanceRunning = true;
    // Whether this object holds the name (won by claim(), given back by release()).
    bool owned = false;
    // Every operation in order: "claim", "release", "reopen", "translateService",
    // "translateSelection".
    QStringList calls;
    // The texts handed to callTranslateService() and not refused, in order.
    QStringList sentTexts;
};
