/*
 * Keeps a SettingsRecord in a per-user QSettings file and reads it back. load() and save() walk
 * every Setting by index and pair each with its name from valueNames(), so the read values line up
 * with the enum. Secret values are scrambled in the file, unless the keep hook takes them; then
 * the file holds an empty value plus a "Keyring/<name>" marker, and load() asks the fetch hook for
 * them. Every write ends in syncOwnerOnly(), which flushes the file under owner-only permissions.
 */
#include "SettingsStore.h"

#include "AppPaths.h"
#include "Scramble.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const QString kGroup = QStringLiteral("Settings");
// "Keyring/SocksPass" = "1": the value is in the keyring, and the file holds none.
const QString kKeptGroup = QStringLiteral("Keyring");
// Each extension is stored as a key of this group; load() reads only the key names.
const QString kExtensionGroup = QStringLiteral("Settings/AsciiExtensions");

QStringList valueNames() {
    QStringList names;
    // The list is in Setting index order; load() relies on this when it pairs values[i] with
    // Setting(i).
    for (int i = 0; i < kSettingCount; ++i)
        names << QString::fromLatin1(settingDef(Setting(i)).name);
    return names;
}

// The scrambled bytes are not UTF-8; each byte is kept as one Latin-1 character so the
// stored text gives back exactly the bytes it was made from.
QString scrambleForStorage(const QString& clear) {
    return QString::fromLatin1(Scramble(clear.toUtf8()));
}

// The same Scramble call undoes the scrambling, applied to the bytes that scrambleForStorage
// stored.
QString unscrambleFromStorage(const QString& stored) {
    return QString::fromUtf8(Scramble(stored.toLatin1()));
}

} // namespace

SettingsStore::SettingsStore()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("1Quillon"),
                 QStringLiteral("1Quillon")) {}

QStringList SettingsStore::readValues(const QString& group, const QStringList& names) {
    QStringList values;
    m_settings.beginGroup(group);
    for (const QString& name : names)
        values << m_settings.value(name).toString();
    m_settings.endGroup();
    return values;
}

void SettingsStore::writeValues(const QString& group, const QStringList& names,
                                const QStringList& values) {
    m_settings.beginGroup(group);
    for (qsizetype i = 0; i < names.size(); ++i)
        m_settings.setValue(names[i], values.value(i));
    m_settings.endGroup();
}

QStringList SettingsStore::load(SettingsRecord& record) {
    // Reloads from disk first, so values written by another process since the last read are seen.
    m_settings.sync();
    QStringList problems;
    const QStringList names = valueNames();
    const QStringList values = readValues(kGroup, names);
    for (int i = 0; i < kSettingCount; ++i) {
        const Setting s = Setting(i);
        QString stored = values[i];
        if (settingDef(s).kind == SettingKind::Secret) stored = unscrambleFromStorage(stored);
        if (!record.applyStored(s, stored)) {
            problems << QStringLiteral(
                            "The stored setting %1 (\"%2\") is not valid; %3 is used instead.")
                            .arg(names[i], stored, record.text(s));
        }
    }
    for (int i = 0; i < kSettingCount; ++i) {
        const Setting s = Setting(i);
        const QString kept = kKeptGroup + u'/' + QLatin1String(settingDef(s).name);
        if (settingDef(s).kind != SettingKind::Secret || !m_settings.value(kept).toBool()) continue;
        // Whether applyStored accepts the fetched value is not checked, and with no fetch hook the
        // empty value from the file stays.
        if (m_secrets.fetch) record.applyStored(s, m_secrets.fetch(record, s));
    }
    m_settings.beginGroup(kExtensionGroup);
    const QStringList extensions = m_settings.childKeys();
    m_settings.endGroup();
    // An empty or missing group leaves the record's own list untouched.
    if (!extensions.isEmpty()) record.setAsciiExtensions(extensions);
    return problems;
}

bool SettingsStore::save(const SettingsRecord& record, QString* error) {
    QStringList values;
    for (int i = 0; i < kSettingCount; ++i) {
        const Setting s = Setting(i);
        if (settingDef(s).kind != SettingKind::Secret) {
            values << record.text(s);
            continue;
        }
        const QString kept = kKeptGroup + u'/' + QLatin1String(settingDef(s).name);
        // An empty secret never reaches the keep hook; it is scrambled into the file and any
        // marker is removed.
        if (!record.text(s).isEmpty() && m_secrets.keep && m_secrets.keep(record, s)) {
            values << QString();
            m_settings.setValue(kept, QStringLiteral("1"));
        } else {
            values << scrambleForStorage(record.text(s));
            m_settings.remove(kept);
        }
    }
    writeValues(kGroup, valueNames(), values);

    // Extension names are compared without regard to case: .txt and .TXT are one value.
    m_settings.remove(kExtensionGroup);
    QStringList stored;
    for (const QString& extension : record.asciiExtensions()) {
        // The first spelling wins: ["txt", "TXT", "log"] is stored as ["txt", "log"].
        if (!stored.contains(extension, Qt::CaseInsensitive)) stored << extension;
    }
    writeValues(kExtensionGroup, stored, stored);

    return syncOwnerOnly(error);
}

bool SettingsStore::saveValues(const QString& group, const QStringList& names,
                               const QStringList& values, QString* error) {
    writeValues(group, names, values);
    return syncOwnerOnly(error);
}

bool SettingsStore::syncOwnerOnly(QString* error) {
    // The file holds the SOCKS password, so it and its folder are the user's alone, from
    // the moment they exist: the new file is written under an owner-only mask.
    const QFileInfo file(m_settings.fileName());
    QDir().mkpath(file.absolutePath());
    QFile::setPermissions(file.absolutePath(), AppPaths::kOwnerOnlyFolder);
    // The mask covers only the sync, so a newly created file is owner-only from the start; the old
    // mask is restored at once.
    const mode_t mask = ::umask(077);
    m_settings.sync();
    ::umask(mask);
    QFile::setPermissions(file.absoluteFilePath(), AppPaths::kOwnerOnlyFile);
    // The status is checked only after the permissions are set, so they are tightened even when
    // the write failed.
    if (m_settings.status() != QSettings::NoError) {
        if (error)
            *error =
                QStringLiteral("Cannot write the settings to \"%1\".").arg(m_settings.fileName());
        return false;
    }
    return true;
}
