/*
 * Finds which of GNOME's screenshot or recording functions is bound to a shortcut, by turning the
 * accelerator strings in the desktop's settings into Shortcut values and comparing them with the
 * one asked about. The first question looks up the schemas and keeps their matching keys with
 * titles. Later questions reuse that list but read the bound values again, so a changed binding
 * counts at once, while a schema installed afterwards goes unnoticed.
 */
#include "Platform/Input/DesktopKeyBindings.h"

#include <QList>
#include <QRegularExpression>

#include <xkbcommon/xkbcommon.h>

// GLib's headers name members "signals", which Qt's keywords would turn into a macro; the build has them off.
#include <gio/gio.h>

namespace Input {

std::optional<Shortcut> shortcutFromAccelerator(const QString& accelerator)
{
    static const QRegularExpression modifierToken(QStringLiteral("^<([A-Za-z0-9_]+)>"));
    QString rest = accelerator.trimmed();
    quint32 modifiers = 0;
    // Each round strips one modifier from the front, so "<Super><Shift>4" sets command, then
    // shift, and leaves "4". An unknown modifier rejects the whole accelerator; skipping it would
    // match a different combination.
    for (auto match = modifierToken.match(rest); match.hasMatch(); match = modifierToken.match(rest)) {
        const QString name = match.captured(1).toLower();
        if (name == QLatin1String("shift") || name == QLatin1String("shft"))
            modifiers |= ModifierMask::shift;
        else if (name == QLatin1String("control") || name == QLatin1String("ctrl") || name == QLatin1String("ctl")
            || name == QLatin1String("primary"))
            modifiers |= ModifierMask::control;
        else if (name == QLatin1String("alt") || name == QLatin1String("mod1"))
            modifiers |= ModifierMask::option;
        else if (name == QLatin1String("super") || name == QLatin1String("mod4"))
            modifiers |= ModifierMask::command;
        else
            return std::nullopt;
        rest = rest.mid(match.capturedLength());
    }
    // A binding of modifiers alone, such as "<Super>", also ends up empty here.
    if (rest.isEmpty() || rest == QLatin1String("disabled"))
        return std::nullopt;
    const QByteArray name = rest.toLatin1();
    // The exact spelling goes first because case tells keysyms apart ("a" and "A"); the second
    // lookup still accepts "print" for "Print".
    xkb_keysym_t keysym = xkb_keysym_from_name(name.constData(), XKB_KEYSYM_NO_FLAGS);
    if (keysym == XKB_KEY_NoSymbol)
        keysym = xkb_keysym_from_name(name.constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    // For the fallback below, keysyms from 0x21 to 0x7E equal their ASCII codes, and Qt numbers
    // its symbol keys alike: numbersign is 0x23 in both.
    const KeyInfo* key = keyForKeysym(keysym);
    // A binding may name the symbol Shift makes ("<Shift><Super>numbersign" is Super+Shift+3 on a US keyboard).
    if (!key && keysym >= 0x21 && keysym <= 0x7E)
        key = keyForShiftedQtKey(int(keysym));
    if (!key)
        return std::nullopt;
    return Shortcut(key->keyCode, modifiers);
}

namespace {

/// The GNOME schemas whose keys hold the desktop's screenshot and recording shortcuts: the shell's (GNOME 42 and
/// later) and the settings daemon's (earlier releases, and GNOME Flashback).
constexpr const char* kSchemas[] = { "org.gnome.shell.keybindings", "org.gnome.settings-daemon.plugins.media-keys" };

// Matches anywhere in the name, since the word may stand first or later, as in "screenshot-window"
// and "show-screenshot-ui".
bool isScreenshotKey(const QByteArray& name)
{
    return name.contains("screenshot") || name.contains("screencast") || name.contains("screen-recording");
}

} // namespace

struct GSettingsKeyBindings::Impl {
    // The title is never empty: a key without a summary goes by its name.
    struct Key {
        QByteArray name;
        QString title;
    };
    // Holds one owned reference to settings, which copies of the struct share without counting;
    // ~Impl releases it once per list entry.
    struct Schema {
        GSettings* settings = nullptr;
        QList<Key> keys;
    };
    // Kept apart from the list, so that a desktop with none of the schemas isn't searched again on
    // every question.
    bool opened = false;
    QList<Schema> schemas;

    void open()
    {
        opened = true;
        // Without any installed schema there is no default source; looking a schema up never aborts, while
        // opening one that isn't installed would.
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source)
            return;
        for (const char* id : kSchemas) {
            // TRUE also searches the parent sources, such as the system-wide directories behind a
            // user's own.
            GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
            if (!schema)
                continue;
            Schema found;
            gchar** names = g_settings_schema_list_keys(schema);
            for (gchar** name = names; name && *name; ++name) {
                if (!isScreenshotKey(QByteArray(*name)))
                    continue;
                GSettingsSchemaKey* key = g_settings_schema_get_key(schema, *name);
                const GVariantType* type = g_settings_schema_key_get_value_type(key);
                // screenshotTitle tells only these two types apart and reads whatever isn't a
                // string as a string array, so keys of other types must stay out.
                if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING)
                    || g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY)) {
                    // The summary is what the desktop shows for the key, in the schema's own translation.
                    const gchar* summary = g_settings_schema_key_get_summary(key);
                    const QString title = summary ? QString::fromUtf8(summary).simplified() : QString();
                    found.keys.append({ QByteArray(*name), title.isEmpty() ? QString::fromUtf8(*name) : title });
                }
                // The summary belongs to the key, so it has to be copied into the title before
                // this.
                g_settings_schema_key_unref(key);
            }
            g_strfreev(names);
            if (!found.keys.isEmpty()) {
                // The settings object takes its own reference to the schema, which lets the one
                // from the lookup go below.
                found.settings = g_settings_new_full(schema, nullptr, nullptr);
                schemas.append(found);
            }
            g_settings_schema_unref(schema);
        }
    }

    ~Impl()
    {
        for (const Schema& schema : schemas)
            g_object_unref(schema.settings);
    }
};

GSettingsKeyBindings::GSettingsKeyBindings()
    : d(std::make_unique<Impl>())
{
}

GSettingsKeyBindings::~GSettingsKeyBindings() = default;

std::optional<QString> GSettingsKeyBindings::screenshotTitle(const Shortcut& shortcut)
{
    if (!d->opened)
        d->open();
    for (const Impl::Schema& schema : std::as_const(d->schemas)) {
        for (const Impl::Key& key : schema.keys) {
            GVariant* value = g_settings_get_value(schema.settings, key.name.constData());
            QStringList accelerators;
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
                accelerators.append(QString::fromUtf8(g_variant_get_string(value, nullptr)));
            } else {
                gsize count = 0;
                // Only the array is allocated here; the strings belong to value. Hence g_free
                // instead of g_strfreev, and the conversion to QString before value is released.
                const gchar** strings = g_variant_get_strv(value, &count);
                for (gsize i = 0; i < count; ++i)
                    accelerators.append(QString::fromUtf8(strings[i]));
                g_free(strings);
            }
            g_variant_unref(value);
            // An accelerator that can't be parsed gives an empty optional, which equals no
            // shortcut. The first match wins, in the order of kSchemas.
            for (const QString& accelerator : std::as_const(accelerators))
                if (shortcutFromAccelerator(accelerator) == shortcut)
                    return key.title;
        }
    }
    return std::nullopt;
}

} // namespace Input
