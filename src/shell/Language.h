// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// True when the interface speaks Korean. Reads the settings anew on every call,
// so a language switch shows in the next text that is built.
[[nodiscard]] bool isKorean();

// Stores the interface language in the "app.lang" setting; Qt's own texts and
// every text kept by followLanguage follow at once.
void setKorean(bool korean);

// The rule behind isKorean: the "app.lang" setting, else the build-time default
// when it is not empty, else the first preferred interface language.
[[nodiscard]] bool koreanFor(
    const std::optional<QString>& setting, const QString& buildDefault, const QStringList& preferredLanguages);

// The Korean or the English form of a text, chosen now.
[[nodiscard]] inline QString localized(const QString& korean, const QString& english)
{
    return isKorean() ? korean : english;
}
