// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace Autostart {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/quillmere.desktop";
}

bool enabled()
{
    if (!QFileInfo(entryPath()).isFile())
        return false;
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        // An entry can be present yet switched off by either line. Trimming tolerates surrounding
        // blanks and carriage returns.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

bool setEnabled(bool on, const QString& executable)
{
    const QString path = entryPath();
    // An entry that is already absent counts as success.
    if (!on)
        return !QFileInfo::exists(path) || QFile::remove(path);
    const QString text = entryText(executable);
    if (text.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // The old entry stays until commit() replaces it, and commit() also reports an earlier failed
    // write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

QString entryText(const QString& executable)
{
    const QString exec = execValue(executable);
    if (exec.isEmpty())
        return {};
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quillmere\n"
                          "Comment=Write and draw over whatever is on screen\n"
                          "Comment[ko]=화면 위에 글씨를 쓰고 그림을 그립니다\n"
                          "TryExec=%2\n"
                          "Exec=%1\n"
                          "Icon=" QUILLMERE_APP_ID "\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec, QString(executable).replace('\\', "\\\\")); // a string value: only backslashes escaped
}

QString execValue(const QString& program)
{
    // A line break would end the Exec line and start another key.
    if (program.isEmpty() || program.contains('\n') || program.contains('\r'))
        return {};
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    const bool needsQuotes = std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); });
    QString value;
    if (needsQuotes) {
        // Inside quotes ", `, $ and \ take a backslash; then the key's own
        // escaping doubles every backslash.
        QString quoted;
        for (const QChar c : program) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        // For example, /opt/a$b first becomes /opt/a\$b and then "/opt/a\\$b".
        value = '"' + quoted.replace('\\', "\\\\") + '"';
    } else {
        value = program;
    }
    // A percent sign is a field code unless doubled.
    return value.replace('%', "%%");
}

} // namespace Autostart
