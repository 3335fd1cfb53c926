#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class SettingsStore;

// What the settings form does beyond binding: the endpoint presets, and
// prewarming the on-device model each time the user switches to it.
class SettingsFormActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsStore *settings READ settings WRITE setSettings NOTIFY settingsChanged)
    // The presets' names, in the order the menu lists them.
    Q_PROPERTY(QStringList presetNames READ presetNames CONSTANT)

public:
    explicit SettingsFormActions(QObject *parent = nullptr);

    SettingsStore *settings() const { return m_settings; }
    void setSettings(SettingsStore *settings);

    static QStringList presetNames();

    // Sets the endpoint address, then the model, of the preset at `index`;
    // the key and the provider stay as they are.
    Q_INVOKABLE void choosePreset(int index);

Q_SIGNALS:
    void settingsChanged();

private:
    void providerChanged();

    QPointer<SettingsStore> m_settings;
};
