/*
 * Runs the QML view tests with a single ShellViewFixture, which every test reaches as the context
 * property "fixture" once the engine's UI module is prepared.
 */
#include "ShellViewFixture.h"
#include "UiModule.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        prepareUiModule(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), &m_fixture);
    }

private:
    ShellViewFixture m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(shellviews, Setup)

#include "tst_shellviews.moc"
