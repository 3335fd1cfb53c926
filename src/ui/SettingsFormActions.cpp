#include "SettingsFormActions.h"

#include "LocalModelProvider.h"
#include "EndpointPreset.h"
#include "SettingsLink.h"
#include "SettingsStore.h"

SettingsFormActions::SettingsFormActions(QObject *parent) : QObject(parent)
{
}

void SettingsFormActions::setSettings(SettingsStore *settings)
{
    // Only later changes count: the provider the form opens with is not one.
    if (!relinkSettings(this, m_settings, settings, &SettingsStore::providerChanged, &SettingsFormActions::providerChanged)) {
        return;
    }
    Q_EMIT settingsChanged();
}

QStringList SettingsFormActions::presetNames()
{
    QStringList names;
    for (const EndpointPreset &preset : EndpointPreset::all()) {
        names.append(preset.name);
    }
    return names;
}

void SettingsFormActions::choosePreset(int index)
{
    const QList<EndpointPreset> &presets = EndpointPreset::all();
    if (!m_settings || index < 0 || index >= presets.size()) {
        return;
    }
    m_settings->setEndpointURL(presets.at(index).baseURL);
    m_settings->setEndpointModel(presets.at(index).model);
}

void SettingsFormActions::providerChanged()
{
    if (m_settings->provider() == ProviderKind::apple) {
        LocalModelProvider::prewarm();
    }
}
