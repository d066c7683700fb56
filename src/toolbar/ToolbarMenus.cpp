// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbar/ToolbarMenus.h"

#include "library/HeaderDesign.h"
#include "memo/MemoController.h"
#include "model/MemoStyles.h"
#include "model/Tool.h"
#include "platform/Defaults.h"
#include "platform/SymbolIcons.h"
#include "shell/Language.h"
#include "toolbar/BarButton.h"
#include "toolbar/ClosureItem.h"
#include "toolbar/ToolbarLayout.h"
#include "toolbar/ToolbarPanel.h"
#include "toolbar/ToolbarRecording.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr double menuFontSize = 10.5;

// Qt shrinks menu images to its small icon size (16); the size menu's swatch
// boxes are 18 points.
class MenuImageStyle : public QProxyStyle {
public:
    // The base style is created anew from its name. Passing the application's style object instead
    // would hand its ownership to this proxy, which would delete it together with the menu.
    explicit MenuImageStyle(int imageSize)
        : QProxyStyle(QApplication::style()->name())
        , m_imageSize(imageSize)
    {
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_SmallIconSize)
            return m_imageSize;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int m_imageSize;
};

std::unique_ptr<QMenu> newMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->setFont(toolbarFont(menuFontSize, QFont::Normal));
    return menu;
}

QString decimal(double value)
{
    return QString::number(ToolbarLayout::wholePoints(value));
}

} // namespace

namespace ToolbarMenus {

void popUp(std::unique_ptr<QMenu> menu, BarButton* button)
{
    // The unique_ptr still owns the menu here, so returning destroys it. After release() below,
    // WA_DeleteOnClose is what frees it.
    if (!button)
        return;
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    // A menu that would run off the bottom of the screen opens above the
    // button instead, so that it never covers the button it belongs to.
    QPoint at = button->mapToGlobal(QPoint(0, button->height() + 4));
    const QScreen* screen = button->screen();
    // The menu is not on screen yet, so its height comes from the size hint.
    const int height = shown->sizeHint().height();
    // QRect::bottom() is one less than the real lower edge, hence the + 1. With that edge at 1080
    // and a button 30 high at y 1040, the menu would start at 1074; if it is 200 high it does not
    // fit and opens at 1040 - 4 - 200 = 836.
    if (screen && at.y() + height > screen->availableGeometry().bottom() + 1)
        at.setY(button->mapToGlobal(QPoint(0, 0)).y() - 4 - height);
    shown->popup(at);
}

std::unique_ptr<QMenu> pinMenu(ToolbarPanel& panel)
{
    auto menu = newMenu();
    // The closures run after this function has returned, possibly after the panel is gone; the
    // QPointer is null by then and the choice has no effect.
    const QPointer<ToolbarPanel> self(&panel);
    const auto item = [&](const QString& title, bool checked, bool pin, std::optional<bool> vertical) {
        menu->addAction(new ClosureItem(
            title, QIcon(), checked,
            [self, pin, vertical] {
                // Without a given direction the panel keeps the one it has at the moment of
                // choosing, not the one it had when the menu was built.
                if (self)
                    self->setPin(pin, vertical.value_or(self->vertical()));
            },
            menu.get()));
    };
    const bool pinned = panel.pinned();
    const bool vertical = panel.vertical();
    // The three conditions exclude one another and cover every state, so exactly one entry is
    // checked.
    item(localized("자동 접기", "Fold automatically"), !pinned, false, std::nullopt);
    item(localized("가로로 펼쳐 고정", "Keep open across"), pinned && !vertical, true, false);
    item(localized("세로로 펼쳐 고정", "Keep open as a column"), pinned && vertical, true, true);
    return menu;
}

std::unique_ptr<QMenu> colorMenu(MemoController& memo)
{
    auto menu = newMenu();
    for (const PaletteColor& entry : MemoStyles::palette) {
        // The circle fills the image inset by 0.5, ringed on its own edge in gray.
        const QIcon chip = swatch(entry.color, 10, 11, { 1, QColor(128, 128, 128), 0 });
        // The check compares the Korean name, the same value that choose() receives, and not the
        // label shown. The closure holds memo by reference here and in the size and font menus, so
        // the controller has to outlive the menu.
        menu->addAction(new ClosureItem(
            entry.label(), chip, memo.colorName() == entry.korean,
            [&memo, entry] { memo.choose(entry.color, entry.korean); }, menu.get()));
    }
    return menu;
}

std::unique_ptr<QMenu> shapesMenu(MemoController& memo)
{
    auto menu = newMenu();
    const QColor label = menu->palette().color(QPalette::WindowText);
    for (const ShapeChoice& choice : shapeChoices) {
        const QIcon icon = SymbolIcons::icon(choice.symbol, menuFontSize + 2, label);
        menu->addAction(new ClosureItem(
            localized(QString::fromUtf8(choice.korean), choice.english), icon, memo.tool() == choice.tool,
            [&memo, tool = choice.tool] { memo.choose(tool); }, menu.get()));
    }
    return menu;
}

std::unique_ptr<QMenu> sizeMenu(MemoController& memo)
{
    auto menu = newMenu();
    constexpr int sizeBox = 18;
    auto* style = new MenuImageStyle(sizeBox);
    // QWidget::setStyle() does not take ownership; as a child of the menu the style is deleted
    // along with it.
    style->setParent(menu.get());
    menu->setStyle(style);
    // Read once for the whole menu: it selects the heading, the list of sizes, the value to mark
    // and the setter, so the entries still change what the heading names if the tool switches
    // while the menu is open.
    const bool text = memo.tool() == Tool::text;
    QAction* header
        = menu->addAction(text ? localized("글쓰기 · 글자 크기", "Text size") : localized("펜 굵기", "Pen width"));
    header->setEnabled(false);
    // Compared as whole points, like the numbers shown, so a current width of 4.6 marks an entry
    // of 4. The closure still passes on the exact value from the list.
    const long long current = ToolbarLayout::wholePoints(text ? memo.textSize() : memo.penWidth());
    const QColor label = menu->palette().color(QPalette::WindowText);
    const auto add = [&](double value) {
        const QIcon chip = swatch(label, ToolbarLayout::sizeSwatchDiameter(value), sizeBox);
        menu->addAction(new ClosureItem(
            decimal(value), chip, ToolbarLayout::wholePoints(value) == current,
            [&memo, text, value] {
                if (text)
                    memo.setTextSize(value);
                else
                    memo.setPenWidth(value);
            },
            menu.get()));
    };
    if (text)
        std::for_each(MemoStyles::textSizes.begin(), MemoStyles::textSizes.end(), add);
    else
        std::for_each(MemoStyles::penWidths.begin(), MemoStyles::penWidths.end(), add);
    return menu;
}

std::unique_ptr<QMenu> fontMenu(MemoController& memo)
{
    auto menu = newMenu();
    const QFont menuFont = menu->font();
    // A name the menu leaves out (it draws with a listed face) checks that face.
    const std::optional<FontFace> current = MemoStyles::drawnFace(memo.fontName());
    for (const FontChoice& choice : MemoStyles::fonts()) {
        auto* item = new ClosureItem(
            choice.label, QIcon(), MemoStyles::drawnFace(choice.name) == current,
            [&memo, name = choice.name] { memo.setFont(name); }, menu.get());
        // Each entry previews the face it writes with.
        if (choice.name) {
            QFont preview = MemoStyles::makeFont(choice.name, menuFontSize);
            preview.setPointSizeF(menuFont.pointSizeF());
            item->setFont(preview);
        }
        menu->addAction(item);
    }
    return menu;
}

std::unique_ptr<QMenu> recordMenu(ToolbarRecording& recording, const ScreenInfo& screen,
    const std::vector<quint32>& exclude, std::function<void(bool microphone)> recordArea)
{
    auto menu = newMenu();
    ToolbarRecording* target = &recording;
    const auto item = [&](const QString& title, std::function<void()> choose) {
        menu->addAction(new ClosureItem(title, QIcon(), false, std::move(choose), menu.get()));
    };
    if (recording.isRecording()) {
        if (recording.isPaused())
            item(localized("녹화 계속", "Resume recording"), [target] { target->resume(); });
        else
            item(localized("녹화 일시정지", "Pause recording"), [target] { target->pause(); });
        item(localized("녹화를 종료하고 MP4로 저장", "Stop and save MP4"), [target] { target->stop(); });
        return menu;
    }
    const auto whole = [target, screen, exclude](bool microphone) {
        return [target, screen, exclude, microphone] { target->start(screen, microphone, exclude, std::nullopt); };
    };
    const auto area = [recordArea](bool microphone) {
        return [recordArea, microphone] {
            if (recordArea)
                recordArea(microphone);
        };
    };
    item(localized("화면 녹화 (컴퓨터 소리 + 마이크)", "Record screen (computer sound + microphone)"), whole(true));
    item(localized("화면 녹화 (컴퓨터 소리만)", "Record screen (computer sound only)"), whole(false));
    menu->addSeparator();
    item(localized("선택 영역 녹화 (컴퓨터 소리 + 마이크)", "Record selected area (computer sound + microphone)"),
        area(true));
    item(localized("선택 영역 녹화 (컴퓨터 소리만)", "Record selected area (computer sound only)"), area(false));
    menu->addSeparator();
    const bool countsDown = Defaults::boolean(recordingCountdownKey).value_or(true);
    menu->addAction(new ClosureItem(
        localized("시작 전 3초 세기", "Count down 3 seconds first"), QIcon(), countsDown,
        [countsDown] { Defaults::set(recordingCountdownKey, !countsDown); }, menu.get()));
    const bool showsClicks = Defaults::boolean(recordingClicksKey).value_or(false);
    menu->addAction(new ClosureItem(
        localized("클릭을 동그라미로 보이기", "Show clicks as rings"), QIcon(), showsClicks,
        [showsClicks] { Defaults::set(recordingClicksKey, !showsClicks); }, menu.get()));
    return menu;
}

} // namespace ToolbarMenus
