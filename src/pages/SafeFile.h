#pragma once

#include <QByteArray>
#include <QString>

namespace SafeFile {

// Writes the data to a temporary file in the same folder and renames it into
// place, so a failure (full disk, read-only folder) leaves no partial file and
// whatever was at `path` before stays intact.
[[nodiscard]] bool write(const QString& path, const QByteArray& data);

} // namespace SafeFile
