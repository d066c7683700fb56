// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo/ScreenshotProblem.h"

#include "platform/ScreenGrab.h"
#include "shell/Language.h"

QString screenshotServiceProblem()
{
    switch (ScreenGrab::lastServiceProblem()) {
    case ScreenGrab::ServiceProblem::refused:
        return localized("스크린샷 서비스가 화면 읽기를 거절했어요", "The screenshot service refused");
    case ScreenGrab::ServiceProblem::noAnswer:
        return localized("스크린샷 서비스가 대화 상자로 묻거나 답하지 않아요",
                         "The screenshot service asked with a dialog or did not answer");
    case ScreenGrab::ServiceProblem::unavailable:
        return localized("이 데스크톱에는 스크린샷 서비스(xdg-desktop-portal)가 없어요",
                         "This desktop has no screenshot service (xdg-desktop-portal)");
    case ScreenGrab::ServiceProblem::unreadable:
        return localized("스크린샷을 읽지 못했어요", "The screenshot could not be read");
    case ScreenGrab::ServiceProblem::none:
        break;
    }
    return {};
}
