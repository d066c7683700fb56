// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Defaults.h"
#include "shell/Language.h"

#include <gtest/gtest.h>

namespace {

struct LanguageCase {
    const char* name;
    std::optional<QString> setting;
    QString buildDefault;
    QStringList preferred;
    bool korean;
};

class LanguageRule : public testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageRule, PicksTheLanguage)
{
    const LanguageCase& c = GetParam();
    EXPECT_EQ(koreanFor(c.setting, c.buildDefault, c.preferred), c.korean);
}

// The first source that has a value decides: the setting, then a non-empty build default, then the
// first preferred language. So fr yields English even with a ko default and a ko-KR system, and KO
// does not count as ko.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageRule,
    testing::Values(
        LanguageCase{"settingEnOnKoreanSystem", QString("en"), "", {"ko-KR"}, false},
        LanguageCase{"settingKoOnEnglishSystem", QString("ko"), "en", {"en-US"}, true},
        LanguageCase{"settingFrIsEnglish", QString("fr"), "ko", {"ko-KR"}, false},
        LanguageCase{"settingKoCaseMatters", QString("KO"), "", {"ko-KR"}, false},
        LanguageCase{"buildDefaultKo", std::nullopt, "ko", {"en-US"}, true},
        LanguageCase{"buildDefaultEn", std::nullopt, "en", {"ko-KR"}, false},
        LanguageCase{"emptyBuildDefaultSkipped", std::nullopt, "", {"ko-KR", "en-US"}, true},
        LanguageCase{"firstPreferredOnly", std::nullopt, "", {"en-US", "ko-KR"}, false},
        LanguageCase{"noPreferredLanguage", std::nullopt, "", {}, false}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

TEST(Language, FollowsTheSettingOnEveryCall)
{
    Defaults::set("app.lang", "ko");
    EXPECT_TRUE(isKorean());
    EXPECT_EQ(localized("저장", "Save"), "저장");
    Defaults::set("app.lang", "en");
    EXPECT_FALSE(isKorean());
    EXPECT_EQ(localized("저장", "Save"), "Save");
    Defaults::remove("app.lang");
}

} // namespace
