// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/FileNames.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* what;
    QByteArray bytes;
    bool utf8;
};

TEST(FileNames, EveryNameComesBackByteForByte)
{
    const NameCase cases[] = {
        { "plain", "14-05-09.png", true },
        { "Korean", "\xed\x8c\x90\xec\x84\x9c.png", true },
        { "four bytes", "\xf0\x9f\x98\x80.png", true },
        { "a byte order mark, which Qt drops",
            "\xef\xbb\xbf"
            "a.png",
            true },
        { "Latin-1", "caf\xe9.png", false },
        { "no UTF-8 at all", "\xff\xfe.png", false },
        { "a lone continuation byte",
            "a\x80"
            "b.png",
            false },
        { "a cut sequence", "\xe2\x82.png", false },
        { "an overlong slash", "\xc0\xaf.png", false },
        { "an encoded surrogate", "\xed\xa0\x80.png", false },
        { "the escape's own code point encoded", "\xed\xb2\x80.png", false },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80.png", false },
    };
    for (const NameCase& name : cases) {
        const QString text = FileNames::text(name.bytes);
        EXPECT_EQ(FileNames::bytes(text), name.bytes) << name.what;
        EXPECT_EQ(FileNames::plain(text), name.utf8) << name.what;
        const QString shown = FileNames::shown(text);
        EXPECT_EQ(shown.size(), text.size()) << name.what;
        EXPECT_EQ(shown.contains(QChar::ReplacementCharacter), !name.utf8) << name.what;
        if (name.utf8) {
            EXPECT_EQ(shown, text) << name.what;
            EXPECT_EQ(QFile::encodeName(text), name.bytes) << name.what; // Qt's own classes reach it
        }
    }
    EXPECT_EQ(FileNames::text("\xed\x8c\x90\xec\x84\x9c"), QString::fromUtf8("판서"));
}

} // namespace
