#include "LibsecretSecretStore.h"

#include "WorkerThread.h"

#include <libsecret/secret.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A call is cancelled after this long; cancelling a D-Bus call completes it
// at once, and dismissing a prompt normally ends it shortly after.
constexpr auto cancelAfter = 3s;
// Should the service not answer even the cancellation, the call is left
// behind after this much longer; its late completion touches only its own
// heap state.
constexpr auto abandonAfter = cancelAfter + 1s;

const SecretSchema *schema()
{
    // Items are matched by service and account alone, whatever schema name
    // they were written under.
    static const SecretSchema instance = [] {
        SecretSchema schema {};
        schema.name = "org.tralvento.Tralvento";
        schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        schema.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        schema.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return schema;
    }();
    return &instance;
}

// Completions of our calls are dispatched here, never on the application's
// own loop. Process-wide and never freed: libsecret's shared service object
// keeps delivering its signals to the context it was created on.
GMainContext *privateContext()
{
    static GMainContext *context = g_main_context_new();
    return context;
}

struct PendingCall
{
    GAsyncResult *result = nullptr;
    ~PendingCall()
    {
        if (result) {
            g_object_unref(result);
        }
    }
};

void onCallFinished(GObject *, GAsyncResult *result, gpointer userData)
{
    auto *call = static_cast<std::shared_ptr<PendingCall> *>(userData);
    (*call)->result = G_ASYNC_RESULT(g_object_ref(result));
    delete call;
}

gboolean keepWaking(gpointer)
{
    return G_SOURCE_CONTINUE;
}

// Starts a libsecret call through `start` and waits for it within the
// bounds above. Returns the call's result, or null when it was left behind.
template<typename Start>
std::shared_ptr<PendingCall> runBounded(Start start)
{
    GMainContext *context = privateContext();
    g_main_context_push_thread_default(context);

    // Wakes the loop regularly so the deadlines are checked.
    GSource *ticker = g_timeout_source_new(50);
    g_source_set_callback(ticker, keepWaking, nullptr, nullptr);
    g_source_attach(ticker, context);

    GCancellable *cancellable = g_cancellable_new();
    auto call = std::make_shared<PendingCall>();
    start(cancellable, onCallFinished, new std::shared_ptr<PendingCall>(call));

    const auto started = std::chrono::steady_clock::now();
    while (!call->result && std::chrono::steady_clock::now() - started < abandonAfter) {
        if (std::chrono::steady_clock::now() - started >= cancelAfter && !g_cancellable_is_cancelled(cancellable)) {
            g_cancellable_cancel(cancellable);
        }
        g_main_context_iteration(context, TRUE);
    }

    g_source_destroy(ticker);
    g_source_unref(ticker);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    return call->result ? call : nullptr;
}

// The attribute table of one item. It owns its strings, so it stays valid
// for as long as libsecret keeps a reference to it, even past a call that
// was left behind.
class Attributes
{
public:
    Attributes(const QString &service, const QString &account) : m_table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free))
    {
        g_hash_table_insert(m_table, g_strdup("service"), g_strdup(service.toUtf8().constData()));
        g_hash_table_insert(m_table, g_strdup("account"), g_strdup(account.toUtf8().constData()));
    }
    ~Attributes() { g_hash_table_unref(m_table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    GHashTable *table() const { return m_table; }

private:
    GHashTable *m_table;
};

std::optional<QByteArray> lookupNow(const QString &service, const QString &account)
{
    const Attributes attributes(service, account);
    const auto call = runBounded([&](GCancellable *cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_password_lookupv(schema(), attributes.table(), cancellable, callback, data);
    });
    if (!call) {
        return std::nullopt;
    }
    GError *error = nullptr;
    SecretValue *value = secret_password_lookup_binary_finish(call->result, &error);
    if (error) {
        g_error_free(error);
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    QByteArray secret(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return secret;
}

bool clearNow(const QString &service, const QString &account)
{
    const Attributes attributes(service, account);
    const auto call = runBounded([&](GCancellable *cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_password_clearv(schema(), attributes.table(), cancellable, callback, data);
    });
    if (!call) {
        return false;
    }
    GError *error = nullptr;
    secret_password_clear_finish(call->result, &error);
    // False without an error means there was nothing to delete.
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

bool storeNow(const QString &service, const QString &account, const QByteArray &secret)
{
    const Attributes attributes(service, account);
    // libsecret requires a label; it names the item in keyring managers.
    const QByteArray label = QStringLiteral("Tralvento: %1").arg(account).toUtf8();
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    const auto call = runBounded([&](GCancellable *cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_password_storev_binary(schema(), attributes.table(), nullptr, label.constData(), value, cancellable, callback, data);
    });
    secret_value_unref(value);
    if (!call) {
        return false;
    }
    GError *error = nullptr;
    const bool stored = secret_password_store_finish(call->result, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return stored;
}

// Every call of the process goes through this one thread: libsecret's
// shared service object belongs to the context it was first used on.
WorkerThread &secretThread()
{
    return WorkerThread::shared(QStringLiteral("Secret Service"));
}

}

QCoro::Task<std::optional<QByteArray>> LibsecretSecretStore::lookup(QString service, QString account)
{
    auto call = secretThread().run([service, account] { return lookupNow(service, account); });
    co_return co_await call;
}

QCoro::Task<bool> LibsecretSecretStore::clear(QString service, QString account)
{
    auto call = secretThread().run([service, account] { return clearNow(service, account); });
    co_return co_await call;
}

QCoro::Task<bool> LibsecretSecretStore::store(QString service, QString account, QByteArray secret)
{
    auto call = secretThread().run([service, account, secret] { return storeNow(service, account, secret); });
    co_return co_await call;
}
