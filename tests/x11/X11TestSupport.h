#pragma once

// Helpers for tests that drive other X11 programs: running command-line
// tools while our event loop keeps serving the clipboard, and the
// x11_text_window helper in its own process.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>

// A background program that is ended, if still running, when it goes.
struct ProcessStopper
{
    void operator()(QProcess *process) const
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
        delete process;
    }
};
using BackgroundProcess = std::unique_ptr<QProcess, ProcessStopper>;

struct ToolResult
{
    int exitCode = -1;
    QByteArray output;
};

// Runs a tool to its end with our event loop turning, so requests for a
// selection we own are answered meanwhile.
inline ToolResult runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return {};
    }
    if (!input.isNull()) {
        process.write(input);
    }
    process.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput() };
}

// The bytes of one target of CLIPBOARD or PRIMARY, as another program gets
// them; nullopt when the selection does not deliver it.
inline std::optional<QByteArray> selectionTarget(const QString &target, const QString &selection = QStringLiteral("clipboard"))
{
    const ToolResult result
        = runTool(QStringLiteral("xclip"), { QStringLiteral("-o"), QStringLiteral("-selection"), selection, QStringLiteral("-t"), target });
    if (result.exitCode != 0) {
        return std::nullopt;
    }
    return result.output;
}

inline QStringList selectionTargets(const QString &selection = QStringLiteral("clipboard"))
{
    const QString listed = QString::fromLatin1(selectionTarget(QStringLiteral("TARGETS"), selection).value_or(QByteArray()));
    return listed.split(u'\n', Qt::SkipEmptyParts);
}

// The x11_text_window helper: a Qt window with a text field in a child process.
class TextWindow
{
public:
    explicit TextWindow(const QString &title, const QString &text, const QStringList &qtArguments = {},
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(X11_TEXT_WINDOW), QStringList { title, text } + qtArguments);
        m_ready = m_process.waitForStarted(10000) && readLine() == "ready";
    }

    ~TextWindow()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool isReady() const { return m_ready; }
    qint64 processId() const { return m_process.processId(); }

    QByteArray command(const QByteArray &line)
    {
        m_process.write(line + '\n');
        return readLine();
    }

    QJsonObject state() { return QJsonDocument::fromJson(command("state")).object(); }

private:
    QByteArray readLine()
    {
        if (!QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, 20000)) {
            return {};
        }
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
    bool m_ready = false;
};
