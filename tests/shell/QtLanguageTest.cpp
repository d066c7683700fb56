// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/QtLanguage.h"
#include "shell/Language.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

QStringList messageBoxButtons()
{
    QMessageBox box(QMessageBox::Question, "t", "m", QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Save);
    QStringList texts;
    for (QAbstractButton* button : box.buttons())
        texts.push_back(button->text());
    // Button order depends on the platform's layout, so sorting makes the lists comparable.
    texts.sort();
    return texts;
}

QStringList fileDialogButtons()
{
    QFileDialog dialog(nullptr, "t");
    // Qt's own dialog has the button box looked up below; a native one would not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList texts;
    for (QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons())
        texts.push_back(button->text());
    texts.sort();
    return texts;
}

} // namespace

TEST(QtLanguage, QtsOwnButtonsFollowTheInterfaceLanguage)
{
    setKorean(true);
    EXPECT_TRUE(qtSpeaksKorean());
    EXPECT_EQ(messageBoxButtons(), (QStringList { "저장", "취소", "확인" }));
    EXPECT_TRUE(fileDialogButtons().contains("취소")) << fileDialogButtons().join(", ").toStdString();

    setKorean(false);
    EXPECT_FALSE(qtSpeaksKorean());
    EXPECT_EQ(messageBoxButtons(), (QStringList { "Cancel", "OK", "Save" }));
    EXPECT_TRUE(fileDialogButtons().contains("Cancel"));

    setKorean(true); // and back again, without a second catalog
    setKorean(true);
    EXPECT_EQ(messageBoxButtons(), (QStringList { "저장", "취소", "확인" }));
    setKorean(false);
}
