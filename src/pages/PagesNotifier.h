// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// The store's change notification ("QuillmerePagesChanged"): emitted after pages
// were written, replaced or trashed. It carries no detail; observers re-read
// the store.
class PagesNotifier : public QObject {
    Q_OBJECT
public:
    // The one process-wide notifier, created on first use in the main thread.
    static PagesNotifier* instance();

signals:
    void pagesChanged();

private:
    PagesNotifier() = default;
};
