#include "pages/SafeFile.h"

#include <QSaveFile>

namespace SafeFile {

bool write(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size())
        file.cancelWriting();  // commit then removes the temporary file
    return file.commit();
}

} // namespace SafeFile
