/*
 * Holds one domain's settings in memory as typed variants and mirrors them to a JSON file. The
 * constructor reads the file once; after that typed reads are answered from the map alone. A
 * change is turned into its stored form and back, put in the map, written out with the whole
 * domain and only then signalled. A read error found at the start stays set for the object's life
 * and turns saving off. `encode` and `decode` mirror each other, so a new value type needs a
 * branch in both and a typed read that tests for what `decode` returns.
 */
#include "Platform/Defaults/UserDefaults.h"

#include "Platform/Files/FileOperations.h"
#include "Platform/Files/XdgPaths.h"
#include "Platform/SystemLog/SystemLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cerrno>

namespace Defaults {

namespace {

// Made on first use, so logging works whatever order the program's static objects are built in.
const SystemLog::Logger& log()
{
    static const SystemLog::Logger logger(QStringLiteral(VANTORELLE_BUNDLE_ID), QStringLiteral("app"));
    return logger;
}

// Each value is stored as {"type": ..., "value": ...}, because JSON alone cannot tell data from text,
// an integer from a real, or a date from a string.
QJsonValue encode(const QVariant& value)
{
    QJsonObject object;
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        object[QStringLiteral("type")] = QStringLiteral("data");
        // Base64 is plain ASCII, so the trip through Latin-1 loses nothing: the bytes of "abc" are
        // stored as "YWJj".
        object[QStringLiteral("value")] = QString::fromLatin1(value.toByteArray().toBase64());
        break;
    case QMetaType::QString:
        object[QStringLiteral("type")] = QStringLiteral("string");
        object[QStringLiteral("value")] = value.toString();
        break;
    // The integer types listed here share one stored form and come back as qint64, whatever width
    // went in. An unsigned 64-bit value is not among them and ends in the default branch, refused.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        object[QStringLiteral("type")] = QStringLiteral("integer");
        // As text: a JSON number is a double and would lose integers beyond 2^53.
        object[QStringLiteral("value")] = QString::number(value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        object[QStringLiteral("type")] = QStringLiteral("real");
        object[QStringLiteral("value")] = value.toDouble();
        break;
    case QMetaType::Bool:
        object[QStringLiteral("type")] = QStringLiteral("bool");
        object[QStringLiteral("value")] = value.toBool();
        break;
    case QMetaType::QDateTime:
        object[QStringLiteral("type")] = QStringLiteral("date");
        // The instant is kept, its zone is not: 14:00 at +02:00 is written as 12:00:00.000Z.
        object[QStringLiteral("value")] = value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
        break;
    // Both list kinds are written alike, each element in its own type wrapper, so a QStringList
    // comes back as a QVariantList of strings; `stringList` turns it back.
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList())
            array.append(encode(element));
        object[QStringLiteral("type")] = QStringLiteral("list");
        object[QStringLiteral("value")] = array;
        break;
    }
    case QMetaType::QVariantMap: {
        QJsonObject map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            map[it.key()] = encode(it.value());
        object[QStringLiteral("type")] = QStringLiteral("dictionary");
        object[QStringLiteral("value")] = map;
        break;
    }
    // A null value is the sign of an unsupported type, which `isStorable` tests for; supported
    // types give an object.
    default:
        return QJsonValue();
    }
    return object;
}

// The reverse of `encode`. The value must also have the JSON kind its type name calls for; an
// unknown name or a mismatch gives no value rather than a converted one.
std::optional<QVariant> decode(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    const QString type = object.value(QStringLiteral("type")).toString();
    const QJsonValue value = object.value(QStringLiteral("value"));
    if (type == QLatin1String("data") && value.isString())
        return QVariant(QByteArray::fromBase64(value.toString().toLatin1()));
    if (type == QLatin1String("string") && value.isString())
        return QVariant(value.toString());
    if (type == QLatin1String("integer")) {
        bool ok = false;
        // For a JSON number `toString` is empty, so the conversion fails and the number is tried
        // below. The text "12" ends here as 12; a bare 12 takes the second way to the same result.
        const qint64 number = value.toString().toLongLong(&ok);
        if (ok)
            return QVariant(number);
        // A number written by hand: only one inside the 64-bit range converts (2^63 itself is just outside).
        const double real = value.toDouble();
        // The range test has to come before the cast, because casting a double outside the range
        // is undefined in C++. A fraction is cut toward zero: 2.7 becomes 2.
        if (value.isDouble() && real >= -0x1p63 && real < 0x1p63)
            return QVariant(static_cast<qint64>(real));
        return std::nullopt;
    }
    if (type == QLatin1String("real") && value.isDouble())
        return QVariant(value.toDouble());
    if (type == QLatin1String("bool") && value.isBool())
        return QVariant(value.toBool());
    if (type == QLatin1String("date") && value.isString()) {
        QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!date.isValid())
            return std::nullopt;
        return QVariant(date.toUTC());
    }
    if (type == QLatin1String("list") && value.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : value.toArray()) {
            // One undecodable element fails the whole list, so the remaining ones never move to
            // other positions. Dictionaries follow the same rule, and nesting carries the failure
            // up to the top-level key.
            auto decoded = decode(element);
            if (!decoded)
                return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    if (type == QLatin1String("dictionary") && value.isObject()) {
        QVariantMap map;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto decoded = decode(it.value());
            if (!decoded)
                return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

// Far beyond any settings file; a bound keeps a stray huge file from being read whole.
constexpr qint64 maximumFileSize = 64 << 20;

// No value and an empty map mean different things: "{}" is a healthy file without settings, while
// broken JSON or a top-level array gives no value, which `readDomain` treats as damage.
std::optional<QVariantMap> decodeValues(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QVariantMap values;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One unreadable value costs that key only.
        if (auto decoded = decode(it.value()))
            values.insert(it.key(), *decoded);
    }
    return values;
}

/// What reading a domain file found.
struct DomainFile {
    std::optional<QVariantMap> values; // none when there is no file (or it could not be read)
    QString readError; // why an existing file could not be read
};

/// Reads a domain file. No values when there is no file; an empty map (and the file set aside) when it is damaged;
/// no values and a read error when it exists but cannot be read.
DomainFile readDomain(const QString& path, bool setAsideWhenDamaged)
{
    QByteArray bytes;
    try {
        std::optional<QByteArray> read = Files::readRegularFileIfPresent(path, maximumFileSize);
        if (!read)
            return {};
        bytes = std::move(*read);
    } catch (const Files::FileError& e) {
        return { std::nullopt, e.description() };
    }
    if (auto values = decodeValues(bytes))
        return { std::move(values), QString() };
    // Renaming is left to the domain's owner, the constructor; `persistentDomain` passes false
    // because it only looks.
    if (setAsideWhenDamaged) {
        // The file itself is set aside, at the end of its links, so a link into a dotfiles folder stays a link.
        const QString target = Files::resolveLinks(path);
        const QString aside = target + QStringLiteral(".damaged-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        try {
            Files::renameNoReplace(target, aside);
            log().error(QStringLiteral("Settings file %1 was damaged; kept as %2").arg(path, aside));
        } catch (const Files::FileError& e) {
            log().error(QStringLiteral("Settings file %1 was damaged and could not be set aside: %2")
                            .arg(path, e.description()));
        }
    }
    // The error text stays empty here, so a damaged file, unlike an unreadable one, leaves saving
    // switched on.
    return { QVariantMap(), QString() };
}

// Compares stored forms, not variants: an int 5 equals a qint64 5, but the text "5" does not.
// Validity is compared first because an invalid value and an unsupported one both encode to null.
bool sameValue(const QVariant& a, const QVariant& b)
{
    return a.isValid() == b.isValid() && encode(a) == encode(b);
}

} // namespace

UserDefaults::UserDefaults(QString directory, QString domain, QObject* parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_domain(std::move(domain))
    , m_path(m_directory + QLatin1Char('/') + m_domain + QStringLiteral(".json"))
{
    // Without values in the result the map stays empty, and each typed read then reports its key
    // as missing.
    DomainFile file = readDomain(m_path, true);
    if (file.values)
        m_values = *file.values;
    m_readError = file.readError;
    if (!m_readError.isEmpty()) {
        // Replacing the file would lose every setting in it for a read that may work at the next start.
        log().error(QStringLiteral("Settings file %1 could not be read (%2): running on the defaults, the file is "
                                   "left as it is")
                        .arg(m_path, m_readError));
    }
}

// Allocated once and never deleted, so the reference stays usable even while other static objects
// are destroyed at exit.
UserDefaults& UserDefaults::standard()
{
    static UserDefaults* defaults = new UserDefaults(
        Files::xdgConfigHome() + QStringLiteral("/" VANTORELLE_BUNDLE_ID), QStringLiteral(VANTORELLE_BUNDLE_ID));
    return *defaults;
}

QVariant UserDefaults::object(const QString& key) const
{
    return m_values.value(key);
}

// Does the full encoding and drops the result, so the cost grows with the size of the value.
bool UserDefaults::isStorable(const QVariant& value)
{
    return !encode(value).isNull();
}

// False means only that the type was refused. An unchanged value and a failed write both return
// true, since `save` logs its errors and does not report them.
bool UserDefaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return true;
    }
    if (!isStorable(value))
        return false;
    // Memory gets what a restart would read: an int becomes a qint64, a QStringList a
    // QVariantList, a local time UTC in whole milliseconds. The typed reads test for exactly these
    // types and would miss the raw ones.
    QVariant normalized = decode(encode(value)).value_or(value);
    if (m_values.contains(key) && sameValue(m_values.value(key), normalized))
        return true;
    m_values.insert(key, normalized);
    // The map and the file are brought up to date before the signal, so a slot that reads the key
    // sees the new value, and one that calls `set` again meets a finished change.
    save();
    Q_EMIT changed(key);
    return true;
}

void UserDefaults::remove(const QString& key)
{
    // Removing a missing key neither writes nor signals.
    if (m_values.remove(key) == 0)
        return;
    save();
    Q_EMIT changed(key);
}

std::optional<QVariantMap> UserDefaults::decodeDomain(const QByteArray& bytes)
{
    return decodeValues(bytes);
}

void UserDefaults::save()
{
    // The map does not hold what the unreadable file contains, so writing it would wipe those
    // settings. Changes still live in memory and are still signalled.
    if (!m_readError.isEmpty())
        return;
    // The file is built from the map alone, so a key whose value could not be decoded at the start
    // is gone from it after the first save.
    QJsonObject object;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        object[it.key()] = encode(it.value());
    try {
        // The folder comes first because a first run may not have one yet. Both modes give access
        // to the owner only.
        Files::makeDirectories(m_directory, 0700);
        // A settings file kept elsewhere through a link (a dotfiles folder) is replaced where it lives.
        Files::atomicReplace(Files::resolveLinks(m_path), QJsonDocument(object).toJson(QJsonDocument::Indented), 0600);
    } catch (const Files::FileError& e) {
        // The value stays in memory for this run; the next successful write saves it too.
        log().error(QStringLiteral("Settings could not be saved: %1").arg(e.description()));
    }
}

// Tests the type instead of letting QVariant convert, which would turn an integer 5 into "5". A
// missing key yields an invalid variant and fails the same test.
std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

// `RecordStore` loads its record through this, so text under its key counts as no record.
std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<qint64> UserDefaults::integer(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return v.toLongLong();
}

// The one read that accepts a second type: a stored integer 3 reads as 3.0, while `integer`
// refuses a stored 3.0. Integers beyond 2^53 may be rounded.
std::optional<double> UserDefaults::real(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong)
        return v.toDouble();
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return v.toDateTime();
}

std::optional<QVariantList> UserDefaults::list(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return v.toList();
}

// All or nothing: one element that is not a string gives no value, while an empty list gives an
// empty result.
std::optional<QStringList> UserDefaults::stringList(const QString& key) const
{
    auto values = list(key);
    if (!values)
        return std::nullopt;
    QStringList result;
    for (const QVariant& v : *values) {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        result.append(v.toString());
    }
    return result;
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

std::optional<QVariantMap> UserDefaults::persistentDomain(const QString& domainName) const
{
    // The own domain is answered from memory, which can be ahead of the file after a failed write.
    if (domainName == m_domain)
        return QFile::exists(m_path) || !m_values.isEmpty() ? std::optional<QVariantMap>(m_values) : std::nullopt;
    return readDomain(m_directory + QLatin1Char('/') + domainName + QStringLiteral(".json"), false).values;
}

} // namespace Defaults
