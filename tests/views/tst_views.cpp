/*
 * Runs the QML tests named views, preparing each engine with the UI module and exposing one shared
 * ViewHarness as the context property harness.
 */
#include "UiModule.h"
#include "ViewHarness.h"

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
        engine->rootContext()->setContextProperty(QStringLiteral("harness"), &m_harness);
    }

private:
    ViewHarness m_harness;
};

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)

#include "tst_views.moc"
