#pragma once
// Toasts and alerts recorded instead of shown; an alert answers `answer`.

#include "memo/MemoMessages.h"

#include <QStringList>

class FakeMessages final : public MemoMessages {
public:
    QStringList toasts;
    QStringList alertTitles;
    QStringList alertTexts;
    int answer = 1;

    void showToast(const QString& text) override { toasts << text; }
    int showAlert(const QString& title, const QString& text, const QStringList&) override
    {
        alertTitles << title;
        alertTexts << text;
        return answer;
    }
};
