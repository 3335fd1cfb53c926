#pragma once

#include "KeyboardLayout.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class AppInterface;
class SettingsStore;
class TranslatorModel;

// What the popover does beyond binding: translating the clipboard, pasting
// within the editor's limit, clearing, re-translating on a tone click, and
// the key caps of the shortcut. The clipboard, the settings and the keyboard
// layout are the application's.
class PopoverActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TranslatorModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(AppInterface *app READ app WRITE setApp NOTIFY appChanged)
    // Empty without a shortcut.
    Q_PROPERTY(QStringList shortcutSymbols READ shortcutSymbols NOTIFY shortcutChanged)
    Q_PROPERTY(int maxInputCharacters READ maxInputCharactersValue CONSTANT)

public:
    // The editor holds at most this many characters: laying out megabytes of
    // text would stall the popover for seconds.
    static constexpr qsizetype maxInputCharacters = 100000;

    explicit PopoverActions(QObject *parent = nullptr);

    TranslatorModel *model() const { return m_model; }
    void setModel(TranslatorModel *model);
    AppInterface *app() const { return m_app; }
    void setApp(AppInterface *app);

    QStringList shortcutSymbols() const;
    static int maxInputCharactersValue() { return int(maxInputCharacters); }

    // Puts the clipboard's text, trimmed, into the editor and translates it;
    // does nothing when the clipboard holds no text or only blanks.
    Q_INVOKABLE void pasteAndTranslate();
    // Completes when the clipboard has been read and acted on.
    QCoro::Task<> pasteAndTranslateTask();
    // Reads the clipboard for a paste into the editor, which has room for
    // `room` more characters; answers with pasteReady(text), cut to fit.
    Q_INVOKABLE void requestPaste(int room);
    // `text` cut to what the editor holds.
    Q_INVOKABLE static QString capped(const QString &text);
    // Stops a running translation and empties the editor and the result.
    Q_INVOKABLE void clear();
    // A tone was clicked (and stored in the model): translate again, unless
    // the editor is blank.
    Q_INVOKABLE void toneChosen();

Q_SIGNALS:
    void modelChanged();
    void appChanged();
    void shortcutChanged();
    void pasteReady(const QString &text);

private:
    QCoro::Task<> readForPaste(qsizetype room);

    QPointer<TranslatorModel> m_model;
    QPointer<AppInterface> m_app;
    QPointer<SettingsStore> m_settings;
};
