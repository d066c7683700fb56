// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/FollowLanguage.h"

namespace {

// The switch's signal; lives as long as the program.
class LanguageNotice : public QObject {
    Q_OBJECT
public:
    static LanguageNotice& instance()
    {
        static LanguageNotice notice;
        return notice;
    }
signals:
    void changed();
};

} // namespace

void followLanguage(QObject* owner, std::function<void()> apply)
{
    apply();
    QObject::connect(&LanguageNotice::instance(), &LanguageNotice::changed, owner, std::move(apply));
}

void announceLanguageChange()
{
    emit LanguageNotice::instance().changed();
}

#include "FollowLanguage.moc"
