#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class AppInterface;
class SettingsStore;

// What the settings form does beyond binding: the endpoint presets of the
// application's settings, and prewarming the local model each time the user
// switches to it.
class SettingsFormActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppInterface *app READ app WRITE setApp NOTIFY appChanged)
    // The presets' names, in the order the menu lists them.
    Q_PROPERTY(QStringList presetNames READ presetNames CONSTANT)

public:
    explicit SettingsFormActions(QObject *parent = nullptr);

    AppInterface *app() const { return m_app; }
    void setApp(AppInterface *app);

    static QStringList presetNames();

    // Sets the endpoint address, then the model, of the preset at `index`;
    // the key and the provider stay as they are.
    Q_INVOKABLE void choosePreset(int index);

Q_SIGNALS:
    void appChanged();

private:
    void providerChanged();

    QPointer<AppInterface> m_app;
    QPointer<SettingsStore> m_settings;
};
