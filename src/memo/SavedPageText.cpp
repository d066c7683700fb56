// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo/SavedPageText.h"

#include "formats/FileNames.h"
#include "shell/Language.h"

#include <QDir>
#include <QFileInfo>

QString savedPageText(const QString& page)
{
    const QString bundle = FileNames::shown(QFileInfo(page).dir().dirName());
    return localized("'" + bundle + "' 묶음에 저장했어요", "Saved to bundle '" + bundle + "'");
}
