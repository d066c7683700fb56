// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/OpenURL.h"

#include "platform/Workspace.h"

#include <QUrl>

void openURL(const QString& text)
{
    openURL(text, systemWorkspace());
}

void openURL(const QString& text, Workspace& workspace)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    workspace.openUrl(url);
}
