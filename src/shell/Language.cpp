// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Language.h"

#include "platform/Defaults.h"
#include "shell/FollowLanguage.h"
#include "shell/QtLanguage.h"

#include <QLocale>

#ifndef QUILLMERE_DEFAULT_LANGUAGE
#define QUILLMERE_DEFAULT_LANGUAGE ""
#endif

namespace {

const QString languageKey = QStringLiteral("app.lang");

} // namespace

bool koreanFor(
    const std::optional<QString>& setting, const QString& buildDefault, const QStringList& preferredLanguages)
{
    if (setting)
        return *setting == "ko";
    if (!buildDefault.isEmpty())
        return buildDefault == "ko";
    return !preferredLanguages.isEmpty() && preferredLanguages.front().startsWith("ko");
}

bool isKorean()
{
    return koreanFor(
        Defaults::string(languageKey), QStringLiteral(QUILLMERE_DEFAULT_LANGUAGE), QLocale::system().uiLanguages());
}

void setKorean(bool korean)
{
    const bool changed = korean != isKorean();
    Defaults::set(languageKey, korean ? "ko" : "en");
    applyQtLanguage();
    if (changed)
        announceLanguageChange();
}
