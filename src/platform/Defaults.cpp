// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Defaults.h"

#include <QSettings>

namespace {

QSettings& store()
{
    static QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Quillmere", "Quillmere");
    return settings;
}

// Another process (a second instance, a test) may have changed the file.
QVariant read(const QString& key)
{
    QSettings& settings = store();
    settings.sync();
    return settings.value(key);
}

} // namespace

namespace Defaults {

std::optional<QString> string(const QString& key)
{
    const QVariant value = read(key);
    if (!value.isValid() || value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    if (!value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

std::optional<double> number(const QString& key)
{
    const QVariant value = read(key);
    // A bool set by this process can still be held as a bool rather than text; it does not count
    // as a number.
    if (!value.isValid() || value.typeId() == QMetaType::Bool)
        return std::nullopt;
    bool ok = false;
    // Parsed in the C locale, so "0.5" works whatever the user's language; empty text fails.
    const double result = value.toString().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return result;
}

std::optional<bool> boolean(const QString& key)
{
    const QVariant value = read(key);
    // Either a bool still in memory or its text from the file. The match is exact: "True" and "1"
    // give nothing.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == "true")
            return true;
        if (text == "false")
            return false;
    }
    return std::nullopt;
}

bool contains(const QString& key)
{
    // True for a value of any type, even where a typed read answers nothing.
    return read(key).isValid();
}

void set(const QString& key, const QVariant& value)
{
    QSettings& settings = store();
    settings.setValue(key, value);
    settings.sync();
}

void remove(const QString& key)
{
    QSettings& settings = store();
    settings.remove(key);
    settings.sync();
}

} // namespace Defaults
