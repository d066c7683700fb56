// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts that follow the interface language: set now and again at every switch,
// for as long as the object they belong to lives.

#include "shell/Language.h"

#include <QObject>
#include <QString>

#include <functional>

// Runs `apply` now and after every switch of the language while `owner` lives.
void followLanguage(QObject* owner, std::function<void()> apply);

// One text of `widget` in both languages, e.g. &QPushButton::setText.
template <typename Widget, typename Base>
void followLanguage(Widget* widget, void (Base::*setter)(const QString&), const QString& korean, const QString& english)
{
    followLanguage(widget, [widget, setter, korean, english] { (widget->*setter)(localized(korean, english)); });
}

// Tells every follower that the language changed (setKorean does).
void announceLanguageChange();
