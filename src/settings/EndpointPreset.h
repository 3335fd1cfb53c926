#pragma once

#include <QList>
#include <QString>

// A ready-made OpenAI-compatible endpoint offered in the settings.
struct EndpointPreset
{
    QString id;
    QString name;
    // Base address; "/chat/completions" is appended when sending.
    QString baseURL;
    QString model;
    bool needsKey = false;
    bool isLocal = false;

    friend bool operator==(const EndpointPreset &, const EndpointPreset &) = default;

    // Ollama, LM Studio, OpenAI and OpenRouter, in that order.
    static const QList<EndpointPreset> &all();
};
