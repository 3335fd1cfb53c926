/*
 * Lets a translation begin before the saved API key has been read. translate hands back a stream
 * at once. The relay coroutine waits for the settings to load the key, then builds the real
 * provider. It copies that provider's elements into the writer, followed by its error or its end.
 */
#include "KeyAwaitingProvider.h"

#include "ProviderFactory.h"
#include "SettingsStore.h"

#include <QCoroTask>

namespace {

QCoro::Task<> relay(QPointer<SettingsStore> settings, std::shared_ptr<LocalModelService> localModel, StreamWriter writer, QString text,
    Tone tone, Direction direction, double creativity)
{
    if (settings) {
        co_await settings->apiKeyLoaded();
    }
    // A settings store destroyed during the wait, or a stream cancelled meanwhile, ends the relay
    // before any provider is built.
    if (!settings || writer.isCancelled()) {
        co_return;
    }
    TranslationStream answer = ProviderFactory::make(*settings, localModel)->translate(text, tone, direction, creativity);
    const QMetaObject::Connection stop
        = QObject::connect(writer.channel(), &StreamChannel::cancelled, writer.channel(), [&answer] { answer.cancel(); });
    for (;;) {
        std::optional<QString> element = co_await answer.next();
        if (!element) {
            break;
        }
        writer.yield(*element);
    }
    QObject::disconnect(stop);
    if (const std::optional<StreamError> error = answer.error()) {
        writer.fail(*error);
    } else {
        writer.finish();
    }
}

}

KeyAwaitingProvider::KeyAwaitingProvider(SettingsStore &settings, std::shared_ptr<LocalModelService> localModel)
    : m_settings(&settings), m_localModel(std::move(localModel))
{
}

TranslationStream KeyAwaitingProvider::translate(const QString &text, Tone tone, Direction direction, double creativity) const
{
    auto [stream, writer] = makeTranslationStream();
    QCoro::connect(relay(m_settings, m_localModel, std::move(writer), text, tone, direction, creativity), m_settings.data(), [] {});
    return std::move(stream);
}
