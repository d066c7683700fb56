// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Alert.h"

#include "platform/Defaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct Seen {
    QString title;
    QString message;
    QStringList buttons;
    bool visible = false;
};

struct AlertRun {
    Seen seen;
    int index = -1;
};

AlertRun run(const QStringList& buttons, const QString& press)
{
    auto seen = std::make_shared<Seen>();
    QTimer::singleShot(0, [seen, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen->title = box->text();
        seen->message = box->informativeText();
        seen->visible = box->isVisible();
        for (QAbstractButton* button : box->buttons())
            seen->buttons.push_back(button->text());
        if (press == "<reject>") {
            box->reject(); // closed in code, as when its owner goes away
            return;
        }
        if (press.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            box->close(); // the window's close button
            if (box->isVisible())
                box->buttons().front()->click();
            else
                seen->buttons.push_back("<closed>");
            return;
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == press)
                button->click();
        }
    });
    const int index = showAlert("Delete the page?", "It goes to the Trash.", buttons);
    return { *seen, index };
}

TEST(Alert, AnswersTheIndexOfThePressedButton)
{
    const QStringList buttons { "Save", "Don't save", "Cancel" };
    for (int i = 0; i < buttons.size(); ++i) {
        const AlertRun result = run(buttons, buttons[i]);
        EXPECT_EQ(result.index, i);
        EXPECT_EQ(result.seen.buttons, buttons);
        EXPECT_TRUE(result.seen.visible);
        EXPECT_EQ(result.seen.title, "Delete the page?");
        EXPECT_EQ(result.seen.message, "It goes to the Trash.");
    }
}

TEST(Alert, AnEmptyListShowsOneOkInTheCurrentLanguage)
{
    Defaults::set("app.lang", "en");
    AlertRun result = run({}, "OK");
    EXPECT_EQ(result.seen.buttons, QStringList { "OK" });
    EXPECT_EQ(result.index, 0);

    Defaults::set("app.lang", "ko");
    result = run({}, "확인");
    EXPECT_EQ(result.seen.buttons, QStringList { "확인" });
    EXPECT_EQ(result.index, 0);
    // Removes the override so that later tests do not start in Korean.
    Defaults::remove("app.lang");
}

TEST(Alert, EscapeAnswersCancelOnly)
{
    // The Korean label counts as Cancel too, so Escape answers its index, 1.
    const AlertRun cancelled = run({ "Delete", "취소" }, "");
    EXPECT_EQ(cancelled.index, 1);
    EXPECT_TRUE(cancelled.seen.buttons.endsWith("<closed>"));

    // Without a Cancel button the alert stays until a button is pressed.
    const AlertRun kept = run({ "Delete", "Keep" }, "");
    EXPECT_FALSE(kept.seen.buttons.endsWith("<closed>"));
    EXPECT_EQ(kept.index, 0);
}

TEST(Alert, ABoxClosedInCodeChoosesNoButton)
{
    // Never the first button: for a question that is its yes.
    for (const QStringList& buttons :
        { QStringList { "Save", "Don't save", "Cancel" }, QStringList { "Allow", "Later" } })
        EXPECT_EQ(run(buttons, "<reject>").index, -1) << buttons.join(", ").toStdString();
}

} // namespace
