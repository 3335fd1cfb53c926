// What the settings store decodes from the settings file: the provider,
// tone and endpoint texts, the stored shortcut (JSON, through the key
// combo's decoding) and the legacy map of named shortcuts, whatever the
// file holds.
//
// The input is the settings file itself; it is also decoded directly as a
// stored shortcut and as the raw texts of a provider and a tone.

#include "KeyCombo.h"
#include "ProviderKind.h"
#include "SettingsStore.h"
#include "Tone.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// The store writes the file back on every construction, with a sync to
// disk each time; in memory that costs microseconds instead of milliseconds.
QString temporaryFolder()
{
    const QString memory = QStringLiteral("/dev/shm");
    return QDir(memory).exists() ? memory : QDir::tempPath();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder(temporaryFolder() + QStringLiteral("/tralvento-fuzz-XXXXXX"));
    static const QString path = folder.filePath(QStringLiteral("Tralvento.conf"));
    // Garbage values make Qt warn (unknown variant types and the like).
    static const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Q_UNUSED(previous);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::abort();
    }
    file.write(bytes);
    file.close();
    {
        SettingsStore settings(path);
        // A decoded shortcut is written back in its own form and must read
        // back as the same combo.
        const std::optional<KeyCombo> shortcut = settings.shortcut();
        if (shortcut && KeyCombo::decoded(shortcut->encoded()) != shortcut) {
            std::abort();
        }
        // A stored shortcut that could not be read leaves the default in effect.
        if (settings.storedShortcutUnreadable() && shortcut != KeyCombo { 17, 2304 }) {
            std::abort();
        }
        (void)settings.processingSummary();
        (void)settings.endpointIsLocal();
    }
    {
        // Read again: what was written back decodes to the same values.
        const SettingsStore first(path);
        const SettingsStore second(path);
        if (first.shortcut() != second.shortcut() || first.storedShortcutUnreadable() != second.storedShortcutUnreadable()
            || first.provider() != second.provider() || first.defaultTone() != second.defaultTone()
            || first.endpointURL() != second.endpointURL()) {
            std::abort();
        }
    }

    if (const std::optional<KeyCombo> combo = KeyCombo::decoded(bytes)) {
        (void)combo->symbols(nullptr);
    }
    const QString text = QString::fromUtf8(bytes);
    (void)Tones::fromRawValue(text);
    (void)ProviderKinds::fromRawValue(text);
    return 0;
}
