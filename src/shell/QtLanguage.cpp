// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/QtLanguage.h"

#include "shell/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace {

// Owned by the application object, so it goes with it.
QPointer<QTranslator> installedCatalog;

} // namespace

void applyQtLanguage()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    const bool wanted = isKorean();
    if (wanted == qtSpeaksKorean())
        return;
    if (!wanted) {
        QCoreApplication::removeTranslator(installedCatalog);
        delete installedCatalog;
        return;
    }
    auto* catalog = new QTranslator(app);
    // "qt" is the catalog that pulls in qtbase and qtmultimedia.
    if (!catalog->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qt"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete catalog;
        return;
    }
    QCoreApplication::installTranslator(catalog);
    installedCatalog = catalog;
}

bool qtSpeaksKorean()
{
    return !installedCatalog.isNull();
}
