// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Workspace that records what it was asked and answers as the test sets.

#include "platform/Workspace.h"

class FakeWorkspace final : public Workspace {
public:
    QList<QUrl> openedUrls;
    QStringList revealedFiles;
    QStringList trashedFiles;
    QList<QStringList> restarts;
    bool succeeds = true;

    bool openUrl(const QUrl& url) override
    {
        openedUrls.push_back(url);
        return succeeds;
    }
    bool revealFile(const QString& path) override
    {
        revealedFiles.push_back(path);
        return succeeds;
    }
    QString moveToTrash(const QString& path) override
    {
        trashedFiles.push_back(path);
        // Keeps only the last path part: /home/a/b.png becomes /trash/b.png. A null string stands
        // for failure.
        return succeeds ? "/trash/" + path.section('/', -1) : QString();
    }
    bool restart(const QStringList& arguments) override
    {
        restarts.push_back(arguments);
        return succeeds;
    }
};
