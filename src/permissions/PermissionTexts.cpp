// SPDX-License-Identifier: GPL-3.0-or-later
#include "permissions/PermissionTexts.h"

#include "shell/Language.h"

QString reasonText(Permission permission, PermissionProblem problem)
{
    switch (problem) {
    case PermissionProblem::none:
        return {};
    case PermissionProblem::noDisplay:
        return localized("X 디스플레이에 연결할 수 없어요", "No X display to connect to");
    case PermissionProblem::waylandSession:
        return permission == Permission::screenCapture
            ? localized("Wayland 세션: 다른 창을 읽을 수 없어요", "Wayland session: other windows cannot be read")
            : localized("Wayland 세션: 다른 프로그램 위의 입력이 오지 않아요",
                "Wayland session: input over other programs does not arrive");
    case PermissionProblem::screenUnreadable:
        return localized("X 서버가 화면 읽기를 막았어요", "The X server refuses screen reads");
    case PermissionProblem::noComposite:
        return localized("Composite 없음: 캡처할 때 창이 잠깐 사라져요", "No Composite: windows blink during captures");
    case PermissionProblem::throughPortal:
        return localized("Wayland 세션: 데스크톱의 스크린샷 서비스로 읽어요 · 화면 변화 감지는 녹화에 화면 공유를 "
                         "허락한 뒤부터 돼요",
            "Wayland session: read through the desktop's screenshot service · scene detection once a recording "
            "was allowed to share the screen");
    case PermissionProblem::throughKWin:
        return localized("KDE Wayland 세션: KWin이 묻지 않고 화면을 읽어 줘요 · 화면 변화 감지는 녹화에 화면 "
                         "공유를 허락한 뒤부터 돼요",
            "KDE Wayland session: KWin reads the screen without asking · scene detection once a recording was "
            "allowed to share the screen");
    case PermissionProblem::throughCompositor:
        return localized("Wayland 세션: 컴포지터에서 바로 읽어요 · 화면 변화 감지는 꺼져요",
            "Wayland session: read from the compositor itself · scene detection is off");
    case PermissionProblem::inputUnobservable:
        return localized("X 서버가 전체 입력을 알려 주지 않아요", "The X server reports no global input");
    case PermissionProblem::rightButtonHeld:
        return localized("다른 프로그램이 오른쪽 버튼을 잡고 있어요", "Another program holds the right button");
    case PermissionProblem::shortcutsHeld:
        return localized("다른 프로그램이 Shift 단축키를 잡고 있어요", "Another program holds the Shift shortcuts");
    case PermissionProblem::inputHeld:
        return localized("다른 프로그램이 오른쪽 버튼과 단축키를 잡고 있어요",
            "Another program holds the right button and shortcuts");
    case PermissionProblem::noSoundServer:
        return localized("사운드 서버에 연결할 수 없어요", "No sound server is running");
    case PermissionProblem::noInputSource:
        return localized("입력 장치가 없어요", "No input device");
    case PermissionProblem::ownSoundRecorded:
        return localized("PulseAudio: 컴퓨터 소리에 Quillmere의 소리도 함께 녹화돼요 (PipeWire에서는 빠져요)",
            "PulseAudio: the computer sound holds Quillmere's own sounds too (PipeWire leaves them out)");
    }
    return {};
}

QString adviceText(Permission permission, PermissionProblem problem, bool settingsOpened)
{
    switch (problem) {
    case PermissionProblem::none:
    case PermissionProblem::noComposite:
    case PermissionProblem::ownSoundRecorded:
        return {};
    case PermissionProblem::throughPortal:
        return localized("저장과 캡처 때 Quillmere의 창이 잠깐 사라져요. GNOME은 처음 한 번 스크린샷을 허용할지 묻고 "
                         "그 답을 기억해요. 데스크톱이 스크린샷마다 묻는다면 데스크톱 설정에서 Quillmere의 스크린샷을 "
                         "허용해 주세요. 화면 녹화는 데스크톱의 화면 공유로 해요: 처음 녹화할 때 공유할 모니터를 한 번 "
                         "묻고 그 답을 기억해요. 화면 변화 감지는 필기하는 동안 그 모니터를 공유해서 지켜봐요(그동안 "
                         "데스크톱에 화면 공유 중으로 보여요). 첫 녹화 전에는 꺼져 있어요.",
            "Quillmere's windows vanish for a moment while saving and capturing. GNOME asks once whether to allow "
            "screenshots and keeps the answer; if the desktop asks before each screenshot, allow screenshots for "
            "Quillmere in the desktop's settings. Screen recording goes through the desktop's screen sharing: the "
            "first recording asks once which monitor to share, and the answer is kept. Scene detection shares that "
            "monitor while you write and watches it (the desktop shows the screen as shared meanwhile); until the "
            "first recording it is off.");
    case PermissionProblem::throughKWin:
        return localized(
            "저장과 캡처 때 Quillmere의 창이 잠깐 사라져요. KDE Plasma는 설치된 Quillmere가 묻지 않고 "
            "화면을 읽게 해 줘요. 다른 곳에 복사한 프로그램은 거절돼요. 필기 시작/멈춤은 KDE의 전역 단축키예요 "
            "(기본 Ctrl+Alt+W, 시스템 설정 → 단축키에서 바꿀 수 있어요). 화면 녹화는 데스크톱의 화면 공유로 해요: 처음 "
            "녹화할 때 공유할 모니터를 묻고 그 답을 기억해요. 화면 변화 감지는 필기하는 동안 그 모니터를 공유해서 "
            "지켜봐요(그동안 데스크톱에 화면 공유 중으로 보여요). 첫 녹화 전에는 꺼져 있어요.",
            "Quillmere's windows vanish for a moment while saving and capturing. KDE Plasma lets the installed "
            "Quillmere read the screen without asking; a copy of the program elsewhere is refused. Start and pause "
            "writing is a KDE global shortcut (Ctrl+Alt+W unless changed in System Settings → Shortcuts). Screen "
            "recording goes through the desktop's screen sharing: the first recording asks which monitor to share, "
            "and the answer is kept. Scene detection shares that monitor while you write and watches it (the "
            "desktop shows the screen as shared meanwhile); until the first recording it is off.");
    case PermissionProblem::throughCompositor:
        return localized("sway 같은 wlroots 데스크톱은 묻지 않고 화면을 넘겨줘요. 저장과 캡처 때 Quillmere의 창이 "
                         "잠깐 사라져요. 화면 녹화는 데스크톱의 화면 공유(xdg-desktop-portal-wlr)로 해요: 공유할 "
                         "출력을 물을 수 있어요.",
            "wlroots desktops such as sway hand over the screen without asking. Quillmere's windows vanish for a "
            "moment while saving and capturing. Screen recording goes through the desktop's screen sharing "
            "(xdg-desktop-portal-wlr), which may ask which output to share.");
    case PermissionProblem::noDisplay:
        return localized(
            "Quillmere가 X 디스플레이에 연결하지 못했어요. X11 데스크톱 세션 안에서 Quillmere를 실행해 주세요.",
            "Quillmere could not connect to an X display. Start Quillmere inside an X11 desktop session.");
    case PermissionProblem::waylandSession:
        return permission == Permission::screenCapture
            ? localized(
                "Wayland 세션에서는 Quillmere가 다른 프로그램의 창을 읽을 수 없어요. 로그아웃한 뒤 로그인 화면에서 "
                "X11(Xorg) 세션(예: “GNOME on Xorg”)을 골라 다시 로그인해 주세요.",
                "In a Wayland session Quillmere cannot read other programs' windows. Log out, choose an X11 (Xorg) "
                "session such as “GNOME on Xorg” on the login screen, and log in again.")
            : localized("Wayland 세션에서는 다른 프로그램 위의 단축키와 오른쪽 클릭이 Quillmere에 오지 않아요. 로그인 "
                        "화면에서 X11(Xorg) 세션을 골라 로그인해 주세요.",
                "In a Wayland session, shortcuts and right clicks over other programs do not reach Quillmere. "
                "Choose an X11 (Xorg) session on the login screen.");
    case PermissionProblem::screenUnreadable:
        return localized("X 서버가 화면 읽기를 막고 있어요. X 서버의 보안 설정에서 Quillmere의 화면 읽기를 허용한 뒤 "
                         "Quillmere를 다시 시작해 주세요.",
            "The X server does not let Quillmere read the screen. Allow it in the X server's security settings, "
            "then restart Quillmere.");
    case PermissionProblem::inputUnobservable:
        return localized("X 서버가 전체 입력을 알려 주지 않아요(XInput 2.1 필요). 최신 Xorg 세션에서 Quillmere를 "
                         "실행해 주세요.",
            "The X server does not report input over other programs (XInput 2.1 is needed). Run Quillmere in a "
            "current Xorg session.");
    case PermissionProblem::rightButtonHeld:
    case PermissionProblem::shortcutsHeld:
    case PermissionProblem::inputHeld:
        return localized("마우스나 키보드를 붙잡고 있는 프로그램(화면 공유, 원격 제어, 단축키 도구)을 닫아 주세요. "
                         "Quillmere가 계속 다시 시도하고, 풀리면 저절로 켜져요.",
            "Close the program that holds the mouse or keyboard (screen sharing, remote control, hotkey tools). "
            "Quillmere keeps trying and turns this on by itself once they are free.");
    case PermissionProblem::noSoundServer:
        return localized(
                   "사운드 서버(PulseAudio 또는 PipeWire)가 실행 중이 아니에요. 데스크톱의 사운드 서비스를 켜 주세요.",
                   "No sound server (PulseAudio or PipeWire) is running. Start your desktop's sound service.")
            + (settingsOpened ? QString()
                              : localized(" 사운드 설정 프로그램이 없으면 pavucontrol을 설치해 주세요.",
                                  " Without a sound settings program, install pavucontrol."));
    case PermissionProblem::noInputSource:
        return localized("마이크를 연결하거나 켠 뒤, 사운드 설정에서 입력 장치로 골라 주세요.",
                   "Connect or switch on a microphone, then choose it as the input device in the sound settings.")
            + (settingsOpened ? QString()
                              : localized(" 사운드 설정 프로그램이 없으면 pavucontrol을 설치해 주세요.",
                                  " Without a sound settings program, install pavucontrol."));
    }
    return {};
}
