// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>

SmallDisk::SmallDisk(const QString& folder, qint64 bytes)
    : m_folder(folder)
{
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        == 0)
        m_mounted = true;
    else
        m_reason = QStringLiteral("cannot mount a tmpfs on %1: %2")
                       .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH takes the mount out of the tree even while files on it are open, where a plain
    // unmount would fail with EBUSY.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs status { };
    if (::statvfs(QFile::encodeName(m_folder).constData(), &status) != 0)
        return -1;
    return qint64(status.f_bavail) * qint64(status.f_bsize);
}

bool SmallDisk::leaveFree(qint64 bytes)
{
    // With 10000 bytes free and 4000 to be left, extra is 6000. When statvfs fails, freeBytes() is
    // -1 and the branch below returns false.
    const qint64 extra = freeBytes() - bytes;
    if (extra <= 0)
        return freeBytes() >= 0;
    QFile filler(m_folder + "/.filler-" + QString::number(++m_fillers));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    filler.write(QByteArray(extra, 'f'));
    filler.close();
    return freeBytes() <= bytes;
}
