#include "Platform/Keychain/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <memory>

namespace Keychain {

namespace {

const char* const secretServiceName = "org.freedesktop.secrets";

struct ObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using Ref = std::unique_ptr<T, ObjectUnref>;

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

const SecretSchema& schema()
{
    // Items are found by service and account alone, whoever made them.
    static const SecretSchema instance = [] {
        SecretSchema s {};
        s.name = "com.zelvix.vantorelle.GenericPassword";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return instance;
}

Result fromError(GError* error)
{
    qint32 status = Status::notAvailable;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        status = Status::interactionNotAllowed;
    else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        status = Status::userCanceled;
    Result result = Result::failure(status, QString::fromUtf8(error->message));
    g_error_free(error);
    return result;
}

bool busAnswers(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType,
    GVariant** reply)
{
    *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    return *reply != nullptr;
}

/// Whether the session bus has a Secret Service running, or one it would start when called.
bool secretServiceOnBus()
{
    GError* error = nullptr;
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = nullptr;
    if (busAnswers(bus.get(), "NameHasOwner", g_variant_new("(s)", secretServiceName), "(b)", &reply)) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        if (owned)
            return true;
    }
    bool activatable = false;
    if (busAnswers(bus.get(), "ListActivatableNames", nullptr, "(as)", &reply)) {
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        const gchar* name = nullptr;
        while (g_variant_iter_loop(names, "&s", &name)) {
            if (g_strcmp0(name, secretServiceName) == 0)
                activatable = true;
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }
    return activatable;
}

/// The Secret Service, or no value when the bus has none.
std::optional<Result> connect(Ref<SecretService>& service)
{
    if (!secretServiceOnBus())
        return std::nullopt;
    GError* error = nullptr;
    service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service)
        return error ? fromError(error) : Result::failure(Status::notAvailable);
    return Result {};
}

/// The default collection, unlocked. When there is none: `itemNotFound` (nothing can be in it), or with `create` a
/// new one (the keyring asks the user for its password), and no value when none can be made (no prompt can be
/// shown): such a keyring can keep nothing, as if there were none.
std::optional<Result> defaultCollection(SecretService* service, bool create, Ref<SecretCollection>& collection)
{
    GError* error = nullptr;
    collection.reset(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error)
        return fromError(error);
    if (!collection) {
        if (!create)
            return Result::failure(Status::itemNotFound);
        collection.reset(secret_collection_create_sync(service, "Default keyring", SECRET_COLLECTION_DEFAULT,
            SECRET_COLLECTION_CREATE_NONE, nullptr, &error));
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        if (!collection) // the user dismissed the keyring's prompt
            return Result::failure(Status::interactionNotAllowed);
    }
    if (secret_collection_get_locked(collection.get())) {
        GList* objects = g_list_append(nullptr, collection.get());
        GList* unlocked = nullptr;
        secret_service_unlock_sync(service, objects, nullptr, &unlocked, &error);
        g_list_free(objects);
        const bool isUnlocked = unlocked != nullptr;
        g_list_free_full(unlocked, g_object_unref);
        if (error) {
            Result result = fromError(error);
            if (result.status == Status::notAvailable)
                result.status = Status::interactionNotAllowed;
            return result;
        }
        // A dismissed prompt, or no prompt the keyring could show: still locked.
        if (!isUnlocked)
            return Result::failure(Status::interactionNotAllowed);
    }
    return Result {};
}

/// The look-up attributes of an item.
struct Attributes {
    Attributes(const QString& service, const QString& account)
        : table(secret_attributes_build(&schema(), "service", service.toUtf8().constData(), "account",
            account.toUtf8().constData(), nullptr))
    {
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    GHashTable* table;
};

/// The Secret Service and its default collection, unlocked.
struct Keyring {
    Ref<SecretService> service;
    Ref<SecretCollection> collection;
};

/// Opens the keyring: no value when the bus has no Secret Service, else whether it could be opened.
std::optional<Result> open(Keyring& keyring, bool create)
{
    std::optional<Result> connected = connect(keyring.service);
    if (!connected || !connected->succeeded())
        return connected;
    return defaultCollection(keyring.service.get(), create, keyring.collection);
}

/// The matching items of the collection, each with its secret.
Result search(SecretCollection* collection, const QString& service, const QString& account, ItemList& found)
{
    const Attributes attributes(service, account);
    GError* error = nullptr;
    found.items = secret_collection_search_sync(collection, &schema(), attributes.table,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    if (error)
        return fromError(error);
    return {};
}

/// The secret of the oldest item: when two processes stored one each, both settle on the first.
Result oldestSecret(const ItemList& found)
{
    SecretItem* oldest = nullptr;
    for (GList* node = found.items; node; node = node->next) {
        SecretItem* item = SECRET_ITEM(node->data);
        if (!oldest || secret_item_get_created(item) < secret_item_get_created(oldest))
            oldest = item;
    }
    if (!oldest)
        return Result::failure(Status::itemNotFound);
    SecretValue* value = secret_item_get_secret(oldest);
    if (!value)
        return Result::failure(Status::interactionNotAllowed);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    Result result { Status::success, QString(), QByteArray(bytes, qsizetype(length)) };
    secret_value_unref(value);
    return result;
}

} // namespace

std::optional<Result> SecretServiceStore::copyData(const QString& service, const QString& account)
{
    Keyring keyring;
    if (std::optional<Result> opened = open(keyring, false); !opened || !opened->succeeded())
        return opened;
    ItemList found;
    if (Result searched = search(keyring.collection.get(), service, account, found); !searched.succeeded())
        return searched;
    return oldestSecret(found);
}

std::optional<Result> SecretServiceStore::add(
    const QString& service, const QString& account, const QString& label, const QByteArray& secret)
{
    Keyring keyring;
    if (std::optional<Result> opened = open(keyring, true); !opened || !opened->succeeded())
        return opened;
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
    GError* error = nullptr;
    Ref<SecretItem> item(secret_item_create_sync(keyring.collection.get(), &schema(),
        Attributes(service, account).table, label.toUtf8().constData(), value, SECRET_ITEM_CREATE_NONE, nullptr,
        &error));
    secret_value_unref(value);
    if (!item)
        return error ? fromError(error) : Result::failure(Status::interactionNotAllowed);

    // Creating never replaces, but another process may have created its own item meanwhile: the oldest wins.
    ItemList found;
    if (Result searched = search(keyring.collection.get(), service, account, found); !searched.succeeded())
        return searched;
    const Result stored = oldestSecret(found);
    if (stored.succeeded() && stored.data != secret) {
        secret_item_delete_sync(item.get(), nullptr, nullptr);
        return Result::failure(Status::duplicateItem);
    }
    if (!stored.succeeded())
        return stored;
    return Result {};
}

std::optional<Result> SecretServiceStore::remove(const QString& service, const QString& account)
{
    Keyring keyring;
    if (std::optional<Result> opened = open(keyring, false); !opened || !opened->succeeded())
        return opened;
    ItemList found;
    if (Result searched = search(keyring.collection.get(), service, account, found); !searched.succeeded())
        return searched;
    if (!found.items)
        return Result::failure(Status::itemNotFound);
    for (GList* node = found.items; node; node = node->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(node->data), nullptr, &error))
            return error ? fromError(error) : Result::failure(Status::notAvailable);
    }
    return Result {};
}

} // namespace Keychain
