/*
 * Backs the settings form: it lists the endpoint presets, writes a chosen preset into the linked
 * SettingsStore, and asks the app to prewarm the local model when the provider changes to it.
 * setApp links m_settings to the app's settings and routes their providerChanged to the private
 * providerChanged.
 */
#include "SettingsFormActions.h"

#include "AppInterface.h"
#include "EndpointPreset.h"
#include "SettingsLink.h"
#include "SettingsStore.h"

SettingsFormActions::SettingsFormActions(QObject *parent) : QObject(parent)
{
}

void SettingsFormActions::setApp(AppInterface *app)
{
    if (m_app == app) {
        return;
    }
    m_app = app;
    // Only later changes count: the provider the form opens with is not one.
    relinkSettings(
        this, m_settings, app ? app->settings() : nullptr, &SettingsStore::providerChanged, &SettingsFormActions::providerChanged);
    Q_EMIT appChanged();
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
    // An index outside the preset list, or no settings, changes nothing.
    if (!m_settings || index < 0 || index >= presets.size()) {
        return;
    }
    m_settings->setEndpointURL(presets.at(index).baseURL);
    m_settings->setEndpointModel(presets.at(index).model);
}

void SettingsFormActions::providerChanged()
{
    if (m_app && m_settings->provider() == ProviderKind::localModel) {
        m_app->prewarmLocalModel();
    }
}
