/*
 * Runs the translate command without a window. runTranslateCommand parses the options into an
 * Options value, opens the saved settings, and hands both to TranslateCommand, which as the
 * model's owner supplies a provider built from the settings and any command-line overrides. run()
 * drives one TranslatorModel under a local event loop and redraws the growing answer through
 * LiveLine on a terminal. It then writes either the answer to standard output or the error to
 * standard error. Usage errors stop before any settings are opened.
 */
#include "TranslateCommand.h"

#include "Console.h"
#include "ProviderFactory.h"
#include "SettingsStore.h"
#include "Text.h"
#include "Tone.h"
#include "TranslatorModel.h"
#include "TranslatorModelOwner.h"

#include <QCommandLineParser>
#include <QEventLoop>

#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Its presence alone selects it: qEnvironmentVariableIsSet is true even for an empty value, which
// is then passed on as the key.
const char apiKeyVariable[] = "TRALVENTO_API_KEY";

enum ExitStatus {
    success = 0,
    failure = 1,
    usageError = 2,
};

QString helpText()
{
    return QStringLiteral("Usage: tralvento translate [--to-corporate] [--tone shorter|normal|roast] [--regenerate]\n"
                          "                           [--endpoint URL] [--model NAME] [TEXT...]\n"
                          "\n"
                          "Translates TEXT, the arguments joined by single spaces, or standard input when\n"
                          "there are none, the way the translation panel does. Put -- before a TEXT that\n"
                          "begins with a dash.\n"
                          "\n"
                          "Options:\n"
                          "  --to-corporate   Turn a plain statement into corporate jargon (default:\n"
                          "                   corporate jargon into plain words).\n"
                          "  --tone TONE      shorter, normal or roast (default: the saved default tone).\n"
                          "  --regenerate     Ask for a different wording (more creativity).\n"
                          "  --endpoint URL   Base address of an OpenAI-compatible server to use for this\n"
                          "                   run (default: the saved provider settings).\n"
                          "  --model NAME     Model to ask for (default: the saved endpoint model).\n"
                          "  -h, --help       Show this help.\n"
                          "\n"
                          "Without --endpoint or --model the saved provider is used: the on-device model\n"
                          "or the saved OpenAI-compatible endpoint.\n"
                          "\n"
                          "The API key, if the server needs one, is read from the environment variable\n"
                          "TRALVENTO_API_KEY when it is set, otherwise from the desktop secret store (the\n"
                          "saved key is only sent to the saved endpoint address). It is never taken from\n"
                          "the command line.\n"
                          "\n"
                          "On success standard output receives exactly the result and one line feed; on\n"
                          "a terminal the answer is also shown growing while it streams, and control\n"
                          "characters in it are shown as spaces, line feeds excepted. On failure nothing\n"
                          "is written to standard output, the last line of standard error is the error\n"
                          "message, and the exit status is 1. A usage error exits with 2. Blank text\n"
                          "sends nothing, prints nothing and exits with 0.\n");
}

// An unset tone, endpoint or model leaves the saved setting in force.
struct Options
{
    QString text;
    std::optional<Tone> tone;
    Direction direction = Direction::toHuman;
    bool regenerate = false;
    std::optional<QString> endpoint;
    std::optional<QString> model;
};

// The answer growing on one line of a terminal, redrawn in place.
class LiveLine
{
public:
    // Live drawing needs both standard output and standard error to be terminals; if either is
    // redirected it is off, and show() and clear() then do nothing.
    LiveLine() : m_enabled(isatty(STDOUT_FILENO) && isatty(STDERR_FILENO)) { }

    void show(const QString &text)
    {
        if (!m_enabled) {
            return;
        }
        // Carriage return plus erase-line rewrites the same row; the text is kept one column
        // narrower than the terminal.
        Console::write(stderr, QStringLiteral("\r\x1b[K") + tail(text, columns() - 1));
        m_shown = true;
    }

    void clear()
    {
        if (m_shown) {
            Console::write(stderr, QStringLiteral("\r\x1b[K"));
            m_shown = false;
        }
    }

private:
    static int columns()
    {
        winsize size {};
        // Falls back to 80 columns when the size cannot be read or is one column or less.
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
            return size.ws_col;
        }
        return 80;
    }

    // The end of the text on one line, no wider than `width` columns. Only
    // the end is looked at, so a redraw costs the same however long the
    // answer has grown.
    static QString tail(const QString &text, int width)
    {
        // Zero-width characters take no room; the bound keeps a long run of
        // them from making each redraw scan the whole answer.
        const qsizetype scanned = std::min(text.size(), qsizetype(width) * 8 + 64);
        // Only the last `scanned` characters are looked at: with a width of 79 that is 79 × 8 + 64
        // = 696. Line feeds become spaces so the tail stays on one row.
        const QString line = Text::printable(text.right(scanned), Text::LineFeeds::asSpaces);
        int used = 0;
        qsizetype start = line.size();
        // Walks back from the end, taking a surrogate pair as one code point so a character
        // outside the basic plane is measured once and never split.
        while (start > 0) {
            qsizetype begin = start - 1;
            char32_t codePoint = line.at(begin).unicode();
            if (line.at(begin).isLowSurrogate() && begin > 0 && line.at(begin - 1).isHighSurrogate()) {
                --begin;
                codePoint = QChar::surrogateToUcs4(line.at(begin), line.at(begin + 1));
            }
            const int measured = wcwidth(static_cast<wchar_t>(codePoint));
            // An unknown width counts as one cell.
            const int cells = measured < 0 ? 1 : measured;
            // Room for the ellipsis that marks a cut.
            if (used + cells > width - 1) {
                // With a width of 79, characters are taken while they fill at most 78 cells,
                // leaving one for the ellipsis.
                break;
            }
            used += cells;
            start = begin;
        }
        // A cut is marked when characters were left before `start`, or when the scan window
        // dropped the beginning of the text.
        const bool cut = start > 0 || scanned < text.size();
        return cut ? QStringLiteral("…") + line.mid(start) : line;
    }

    bool m_enabled;
    bool m_shown = false;
};

class TranslateCommand : public TranslatorModelOwner
{
public:
    TranslateCommand(Options options, SettingsStore &settings, std::shared_ptr<LocalModelService> localModel)
        : m_options(std::move(options)), m_settings(settings), m_localModel(std::move(localModel))
    {
    }

    // The saved provider, unless the command line names a server for this run.
    std::unique_ptr<TranslationProvider> makeProvider() override { return ProviderFactory::make(m_settings, m_localModel, overrides()); }

    int run()
    {
        // A tone from the command line wins; otherwise the saved default tone is used.
        TranslatorModel model(*this, m_options.tone.value_or(m_settings.defaultTone()), m_options.direction);
        LiveLine live;
        QEventLoop loop;
        QObject::connect(&model, &TranslatorModel::outputChanged, &loop, [&] {
            if (model.isTranslating()) {
                // Redrawn only while translating, so the change that ends the run does not draw
                // the line again before it is cleared.
                live.show(model.output());
            }
        });
        // A failure clears isTranslating before it sets the message: decide
        // once the run has finished its step.
        QObject::connect(&model, &TranslatorModel::isTranslatingChanged, &loop, [&] {
            if (!model.isTranslating()) {
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            }
        });

        model.setInput(m_options.text);
        // A provider given the saved key waits for the secret store's answer;
        // other runs never ask it.
        if (ProviderFactory::usesSavedKey(m_settings, overrides())) {
            // waitFor blocks here, still running events, until the settings report the key as
            // loaded.
            QCoro::waitFor(m_settings.apiKeyLoaded());
        }
        model.translate(m_options.regenerate);
        // When translate() leaves the model idle, as for blank input, nothing is written and the
        // exit status is 0.
        if (!model.isTranslating()) {
            return success;
        }
        loop.exec();
        // The live line is wiped before anything else is written, so the error or the answer
        // starts on a clean row.
        live.clear();

        // An error message, when the model has one, means failure even if some output streamed
        // first; nothing then reaches standard output.
        if (const std::optional<QString> error = model.errorMessage()) {
            Console::write(stderr, *error + QLatin1Char('\n'));
            return failure;
        }
        // A terminal takes the model's text as it takes the live line, or an
        // answer could set its title or clipboard; piped, it stays exact.
        const QString answer = isatty(STDOUT_FILENO) ? Text::printable(model.output(), Text::LineFeeds::kept) : model.output();
        Console::write(stdout, answer + QLatin1Char('\n'));
        return success;
    }

private:
    ProviderFactory::Overrides overrides() const
    {
        // The command line's endpoint and model go in as given; the key member stays empty unless
        // the environment sets it.
        ProviderFactory::Overrides overrides { m_options.endpoint, m_options.model, std::nullopt };
        if (qEnvironmentVariableIsSet(apiKeyVariable)) {
            overrides.apiKey = qEnvironmentVariable(apiKeyVariable);
        }
        return overrides;
    }

    Options m_options;
    SettingsStore &m_settings;
    std::shared_ptr<LocalModelService> m_localModel;
};

int usage(const QString &message)
{
    // Every usage error ends with a pointer to --help and exit status 2.
    Console::write(stderr, message + QStringLiteral("\nRun 'tralvento translate --help' for the options.\n"));
    return usageError;
}

}

int runTranslateCommand(
    const QStringList &arguments, SecretStore &secretStore, AutostartService &autostart, std::shared_ptr<LocalModelService> localModel)
{
    QCommandLineParser parser;
    const QCommandLineOption toCorporate(QStringLiteral("to-corporate"));
    const QCommandLineOption tone(QStringLiteral("tone"), QString(), QStringLiteral("TONE"));
    const QCommandLineOption regenerate(QStringLiteral("regenerate"));
    const QCommandLineOption endpoint(QStringLiteral("endpoint"), QString(), QStringLiteral("URL"));
    const QCommandLineOption model(QStringLiteral("model"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    parser.addOptions({ toCorporate, tone, regenerate, endpoint, model, help });

    // QCommandLineParser treats the first entry as the program name; an unknown option or a
    // missing option value fails here.
    if (!parser.parse(QStringList { QStringLiteral("tralvento translate") } + arguments)) {
        return usage(parser.errorText());
    }
    if (parser.isSet(help)) {
        Console::write(stdout, helpText());
        return success;
    }

    Options options;
    if (parser.isSet(tone)) {
        // The tone's spelling is checked before anything runs; an unknown one is a usage error.
        const std::optional<Tone> chosen = Tones::fromRawValue(parser.value(tone));
        if (!chosen) {
            return usage(QStringLiteral("Unknown tone '%1': use shorter, normal or roast.").arg(parser.value(tone)));
        }
        options.tone = *chosen;
    }
    if (parser.isSet(toCorporate)) {
        options.direction = Direction::toCorporate;
    }
    options.regenerate = parser.isSet(regenerate);
    if (parser.isSet(endpoint)) {
        options.endpoint = parser.value(endpoint);
    }
    if (parser.isSet(model)) {
        options.model = parser.value(model);
    }
    const QStringList words = parser.positionalArguments();
    // Words are joined with single spaces: "a  b" given as one argument keeps both spaces, while
    // "a" and "b" as two arguments get one.
    options.text = words.isEmpty() ? Console::readStandardInput() : words.join(QLatin1Char(' '));

    // The settings are opened only after the options are accepted, with the key loaded on request,
    // so a usage error returns before they exist.
    SettingsStore settings(SettingsStore::defaultSettingsPath(), SettingsStore::ApiKeyLoading::onRequest, &secretStore, &autostart);
    // The command object lives only for this call; the settings it refers to outlive it in this
    // stack frame.
    return TranslateCommand(std::move(options), settings, std::move(localModel)).run();
}
