// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A tiny tmpfs mounted over a folder for the life of the object, so that
// tests meet a real full disk (ENOSPC from the kernel, for root as well).
// Mounting needs root; a test skips when mounted() is false.
class SmallDisk {
public:
    SmallDisk(const QString& folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] const QString& reason() const { return m_reason; }
    [[nodiscard]] qint64 freeBytes() const;
    // Fills the disk with a hidden file until at most `bytes` are left.
    bool leaveFree(qint64 bytes);

private:
    QString m_folder;
    QString m_reason;
    bool m_mounted = false;
    int m_fillers = 0;
};
