#include "LibsecretSecretStore.h"

#include "Logging.h"
#include "WorkerThread.h"

#include <QDebug>

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <chrono>
#include <memory>
#include <type_traits>

using namespace std::chrono_literals;

namespace {

// A call is cancelled after this long; cancelling a D-Bus call completes it
// at once, and dismissing a prompt normally ends it shortly after.
constexpr auto cancelAfter = 3s;
// Should the service not answer even the cancellation, the call is left
// behind after this much longer; its late completion touches only its own
// heap state.
constexpr auto abandonAfter = cancelAfter + 1s;

// libsecret, with the GObject and GIO calls we make, is loaded on the first
// use of the store: a run that never needs the key (most runs of
// `tralvento translate`) does not load it and its dozen libraries at start.
// GLib itself comes with Qt. Loaded once, never unloaded (GObject types
// cannot be).
struct Libsecret
{
    decltype(&secret_password_lookupv) lookupv = nullptr;
    decltype(&secret_password_lookup_binary_finish) lookupBinaryFinish = nullptr;
    decltype(&secret_password_clearv) clearv = nullptr;
    decltype(&secret_password_clear_finish) clearFinish = nullptr;
    decltype(&secret_password_storev_binary) storevBinary = nullptr;
    decltype(&secret_password_store_finish) storeFinish = nullptr;
    decltype(&secret_value_new) valueNew = nullptr;
    decltype(&secret_value_get) valueGet = nullptr;
    decltype(&secret_value_unref) valueUnref = nullptr;
    decltype(&g_object_ref) objectRef = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_cancellable_new) cancellableNew = nullptr;
    decltype(&g_cancellable_cancel) cancellableCancel = nullptr;
    decltype(&g_cancellable_is_cancelled) cancellableIsCancelled = nullptr;
    bool loaded = false;
};

// Null when the library is missing; every call then fails as with an
// unreachable store.
const Libsecret *libsecret()
{
    static const Libsecret library = [] {
        Libsecret result;
        void *handle = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qWarning("Cannot load libsecret, so the API key cannot be kept: %s", dlerror());
            return result;
        }
        // The handle's own dependencies (GObject, GIO) are searched too.
        const auto resolve = [handle](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            return function != nullptr;
        };
        result.loaded = resolve(result.lookupv, "secret_password_lookupv")
            && resolve(result.lookupBinaryFinish, "secret_password_lookup_binary_finish")
            && resolve(result.clearv, "secret_password_clearv") && resolve(result.clearFinish, "secret_password_clear_finish")
            && resolve(result.storevBinary, "secret_password_storev_binary") && resolve(result.storeFinish, "secret_password_store_finish")
            && resolve(result.valueNew, "secret_value_new") && resolve(result.valueGet, "secret_value_get")
            && resolve(result.valueUnref, "secret_value_unref") && resolve(result.objectRef, "g_object_ref")
            && resolve(result.objectUnref, "g_object_unref") && resolve(result.cancellableNew, "g_cancellable_new")
            && resolve(result.cancellableCancel, "g_cancellable_cancel")
            && resolve(result.cancellableIsCancelled, "g_cancellable_is_cancelled");
        if (!result.loaded) {
            qWarning("Cannot use libsecret, so the API key cannot be kept: %s", dlerror());
        }
        return result;
    }();
    return library.loaded ? &library : nullptr;
}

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
            libsecret()->objectUnref(result);
        }
    }
};

void onCallFinished(GObject *, GAsyncResult *result, gpointer userData)
{
    auto *call = static_cast<std::shared_ptr<PendingCall> *>(userData);
    (*call)->result = static_cast<GAsyncResult *>(libsecret()->objectRef(result));
    delete call;
}

gboolean keepWaking(gpointer)
{
    return G_SOURCE_CONTINUE;
}

// Starts a libsecret call through `start` and waits for it within the
// bounds above. Returns the call's result, or null when it was left behind.
template<typename Start>
std::shared_ptr<PendingCall> runBounded(const Libsecret &library, Start start)
{
    GMainContext *context = privateContext();
    g_main_context_push_thread_default(context);

    // Wakes the loop regularly so the deadlines are checked.
    GSource *ticker = g_timeout_source_new(50);
    g_source_set_callback(ticker, keepWaking, nullptr, nullptr);
    g_source_attach(ticker, context);

    GCancellable *cancellable = library.cancellableNew();
    auto call = std::make_shared<PendingCall>();
    start(cancellable, onCallFinished, new std::shared_ptr<PendingCall>(call));

    const auto started = std::chrono::steady_clock::now();
    while (!call->result && std::chrono::steady_clock::now() - started < abandonAfter) {
        if (std::chrono::steady_clock::now() - started >= cancelAfter && !library.cancellableIsCancelled(cancellable)) {
            library.cancellableCancel(cancellable);
        }
        g_main_context_iteration(context, TRUE);
    }

    g_source_destroy(ticker);
    g_source_unref(ticker);
    library.objectUnref(cancellable);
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

// A call the store refused or left unanswered. The store's own message
// names what went wrong, never a secret.
void logRefusal(const char *call, const QString &account, const GError *error)
{
    if (error) {
        qCDebug(lcSecretStore).nospace() << "The secret store refused the " << call << " for " << account << ": " << error->message;
    } else {
        qCDebug(lcSecretStore).nospace() << "The secret store did not answer the " << call << " for " << account << " in time";
    }
}

std::optional<QByteArray> lookupNow(const QString &service, const QString &account)
{
    const Libsecret *library = libsecret();
    if (!library) {
        return std::nullopt;
    }
    const Attributes attributes(service, account);
    const auto call = runBounded(*library, [&](GCancellable *cancellable, GAsyncReadyCallback callback, gpointer data) {
        library->lookupv(schema(), attributes.table(), cancellable, callback, data);
    });
    if (!call) {
        logRefusal("lookup", account, nullptr);
        return std::nullopt;
    }
    GError *error = nullptr;
    SecretValue *value = library->lookupBinaryFinish(call->result, &error);
    if (error) {
        logRefusal("lookup", account, error);
        g_error_free(error);
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar *bytes = library->valueGet(value, &length);
    QByteArray secret(bytes, static_cast<qsizetype>(length));
    library->valueUnref(value);
    return secret;
}

bool clearNow(const QString &service, const QString &account)
{
    const Libsecret *library = libsecret();
    if (!library) {
        return false;
    }
    const Attributes attributes(service, account);
    const auto call = runBounded(*library, [&](GCancellable *cancellable, GAsyncReadyCallback callback, gpointer data) {
        library->clearv(schema(), attributes.table(), cancellable, callback, data);
    });
    if (!call) {
        logRefusal("deletion", account, nullptr);
        return false;
    }
    GError *error = nullptr;
    library->clearFinish(call->result, &error);
    // False without an error means there was nothing to delete.
    if (error) {
        logRefusal("deletion", account, error);
        g_error_free(error);
        return false;
    }
    return true;
}

bool storeNow(const QString &service, const QString &account, const QByteArray &secret)
{
    const Libsecret *library = libsecret();
    if (!library) {
        return false;
    }
    const Attributes attributes(service, account);
    // libsecret requires a label; it names the item in keyring managers.
    const QByteArray label = QStringLiteral("Tralvento: %1").arg(account).toUtf8();
    SecretValue *value = library->valueNew(secret.constData(), secret.size(), "text/plain");
    const auto call = runBounded(*library, [&](GCancellable *cancellable, GAsyncReadyCallback callback, gpointer data) {
        library->storevBinary(schema(), attributes.table(), nullptr, label.constData(), value, cancellable, callback, data);
    });
    library->valueUnref(value);
    if (!call) {
        logRefusal("storing", account, nullptr);
        return false;
    }
    GError *error = nullptr;
    const bool stored = library->storeFinish(call->result, &error);
    if (error) {
        logRefusal("storing", account, error);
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
