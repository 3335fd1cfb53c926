/*
 * Backs the popover's QML with actions on a TranslatorModel and on the application's clipboard and
 * settings. Setting app relinks m_settings to the application's settings, so that their shortcut
 * changes reach shortcutChanged. The clipboard reads are coroutines started from the invokable
 * methods, and after its await each one checks that the object (and, for translating, the model)
 * still exists before acting.
 */
#include "PopoverActions.h"

#include "AppInterface.h"
#include "Clipboard.h"
#include "KeyCaps.h"
#include "SettingsLink.h"
#include "SettingsStore.h"
#include "Text.h"
#include "TranslatorModel.h"

PopoverActions::PopoverActions(QObject *parent) : QObject(parent)
{
}

void PopoverActions::setModel(TranslatorModel *model)
{
    if (m_model == model) {
        return;
    }
    m_model = model;
    Q_EMIT modelChanged();
}

void PopoverActions::setApp(AppInterface *app)
{
    if (m_app == app) {
        return;
    }
    m_app = app;
    relinkSettings(this, m_settings, app ? app->settings() : nullptr, &SettingsStore::shortcutChanged, &PopoverActions::shortcutChanged);
    Q_EMIT appChanged();
    // The key caps are named through the app's keyboard layout too, so they are announced as
    // changed even when the settings stayed the same.
    Q_EMIT shortcutChanged();
}

QStringList PopoverActions::shortcutSymbols() const
{
    const std::optional<QKeyCombination> shortcut = m_settings ? m_settings->shortcut() : std::nullopt;
    return shortcut ? KeyCaps::of(*shortcut, m_app ? m_app->keyboardLayout() : nullptr) : QStringList();
}

void PopoverActions::pasteAndTranslate()
{
    // Starts the task; nothing is left to do when it completes.
    QCoro::connect(pasteAndTranslateTask(), this, [] {});
}

QCoro::Task<> PopoverActions::pasteAndTranslateTask()
{
    Clipboard *clipboard = m_app ? m_app->clipboard() : nullptr;
    if (!clipboard) {
        co_return;
    }
    // The object can be destroyed while the clipboard is read, so after the await it is reached
    // only through this guard.
    const QPointer<PopoverActions> self(this);
    const std::optional<QString> text = co_await clipboard->string();
    if (!self || !self->m_model || !text) {
        co_return;
    }
    const QString trimmed = Text::trimmed(*text, Text::CharacterSet::whitespaceAndNewlines);
    if (trimmed.isEmpty()) {
        co_return;
    }
    self->m_model->setInput(capped(trimmed));
    self->m_model->translate(false);
}

void PopoverActions::clear()
{
    if (m_model) {
        m_model->clear();
    }
}

void PopoverActions::toneChosen()
{
    if (m_model && !Text::isBlank(m_model->input())) {
        m_model->translate(false);
    }
}

QString PopoverActions::capped(const QString &text)
{
    // Every character takes at least one code unit: shorter texts fit.
    if (text.size() <= maxInputCharacters) {
        return text;
    }
    return Text::leftCharacters(text, maxInputCharacters);
}

void PopoverActions::requestPaste(int room)
{
    QCoro::connect(readForPaste(std::max(0, room)), this, [] {});
}

QCoro::Task<> PopoverActions::readForPaste(qsizetype room)
{
    Clipboard *clipboard = m_app ? m_app->clipboard() : nullptr;
    if (!clipboard) {
        co_return;
    }
    const QPointer<PopoverActions> self(this);
    const std::optional<QString> text = co_await clipboard->string();
    // With room 0 nothing is emitted. A text of 6 code units with room 3 is emitted as
    // Text::leftCharacters(text, 3).
    if (!self || !text || text->isEmpty() || room == 0) {
        co_return;
    }
    Q_EMIT self->pasteReady(text->size() <= room ? *text : Text::leftCharacters(*text, room));
}
