// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF window's header and tools: its buttons, chips and menus, the zoom, title and page
// label, and translating the page.

#include "pdf/PDFWindowController.h"

#include "library/HeaderButton.h"
#include "library/HeaderDesign.h"
#include "model/MemoStyles.h"
#include "pdf/PageTranslation.h"
#include "pdf/PdfEditRules.h"
#include "pdf/PdfFileName.h"
#include "pdf/PdfInkLayer.h"
#include "pdf/PdfView.h"
#include "platform/Defaults.h"
#include "platform/SymbolIcons.h"
#include "shell/FollowLanguage.h"
#include "shell/Language.h"
#include "toolbar/ClosureItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr std::array<double, 9> kTextSizes = { 6, 8, 10, 12, 16, 20, 24, 32, 48 };
constexpr std::array<double, 8> kWidths = { 1, 2, 4, 8, 12, 16, 24, 32 };
constexpr std::array<int, 6> kZoomSteps = { 50, 75, 100, 125, 150, 200 };

QString notesLockedText()
{
    return localized(
        "이 PDF는 주석을 바꾸지 못하게 되어 있어서 필기 도구를 쓸 수 없어요. 사본은 다른 이름으로 저장할 수 "
        "있어요.",
        "This PDF does not allow changes to its annotations, so the ink tools are off. Save As still saves a copy.");
}

// A text in both languages.
struct Words {
    QString korean;
    QString english;
    [[nodiscard]] QString text() const { return localized(korean, english); }
};

} // namespace

void PDFWindowController::build()
{
    QWidget* root = window();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* row = addDocumentHeader(column, root);

    QPointer<PDFWindowController> self(this);
    // Titles and tips in both languages; an empty title is the button's own
    // to set (the chips).
    const auto button
        = [&](const Words& title, const QString& symbol, std::function<void()> action, const Words& tip = {}) {
              auto* b = new HeaderButton({}, symbol);
              followLanguage(b, [b, title, symbol, tip] {
                  if (!title.english.isEmpty())
                      b->set(title.text(), symbol);
                  if (!tip.english.isEmpty())
                      b->setToolTip(tip.text());
              });
              b->onClick = [self, action](HeaderButton*) {
                  if (self)
                      action();
              };
              m_headerControls.push_back(b);
              return b;
          };

    HeaderButton* save = button({ "저장", "Save" }, "square.and.arrow.down", [this] { (void)saveDocument(); });
    save->setPrimary(true);
    row->addWidget(save);
    row->addWidget(
        button({ "다른 이름으로 저장", "Save As" }, "square.and.arrow.down.on.square", [this] { saveAs(); }));
    row->addWidget(button({}, "printer", [this] { printDocument(); }, { "인쇄", "Print" }));

    HeaderButton* previous
        = button({}, "chevron.left", [this] { m_view->goToPreviousPage(); }, { "이전 페이지", "Previous page" });
    HeaderButton* next
        = button({}, "chevron.right", [this] { m_view->goToNextPage(); }, { "다음 페이지", "Next page" });
    previous->setPlain(true);
    next->setPlain(true);
    m_pageLabel = new QLabel;
    QFont labelFont = m_pageLabel->font();
    labelFont.setBold(true);
    labelFont.setPixelSize(13);
    m_pageLabel->setFont(labelFont);
    QPalette ink = m_pageLabel->palette();
    ink.setColor(QPalette::WindowText, HeaderDesign::ink);
    m_pageLabel->setPalette(ink);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setFixedWidth(64);
    row->addWidget(headerGroup({ previous, m_pageLabel, next }));

    row->addWidget(button({ "이미지", "Images" }, "book", [] {
        if (dialogs.showImages)
            dialogs.showImages();
    }));
    row->addWidget(button({ "번역", "Translate" }, "character.bubble", [this] { translate(); },
        { "이 페이지를 구글 번역으로 번역", "Translate this page with Google Translate" }));

    const std::array<std::tuple<Tool, Words, QString>, 5> tools = { {
        { Tool::text, { "글쓰기", "Text" }, "textformat" },
        { Tool::pen, { "펜슬", "Pencil" }, "pencil" },
        { Tool::highlighter, { "형광펜", "Highlighter" }, "highlighter" },
        { Tool::eraser, { "지우개", "Eraser" }, "eraser" },
        { Tool::laser, { "레이저", "Laser" }, "laser.pointer" },
    } };
    for (const auto& [t, title, symbol] : tools) {
        const Tool chosen = t;
        HeaderButton* b = button(title, symbol, [this, chosen] { chooseTool(chosen); });
        m_toolButtons.emplace_back(t, b);
        row->addWidget(b);
    }
    m_shapesButton = button({ "도형", "Shapes" }, "arrow.up.right", [this] { popUp(m_shapesButton, makeShapesMenu()); },
        { "도형 · 선, 화살표, 사각형, 타원 (Shift + A)", "Shapes · line, arrow, rectangle, ellipse (Shift + A)" });
    row->addWidget(m_shapesButton);
    m_colorChip = button({}, {}, [this] { colorMenu(m_colorChip); }, { "필기 색상", "Ink color" });
    row->addWidget(m_colorChip);
    m_sizeChip = button({}, {}, [this] { sizeMenu(m_sizeChip); }, { "굵기 · 글자 크기", "Width · text size" });
    row->addWidget(m_sizeChip);
    row->addStretch(1);
    row->addSpacing(4);
    m_zoomChip = button({}, "magnifyingglass", [this] { zoomMenu(m_zoomChip); }, { "확대/축소", "Zoom" });
    m_zoomChip->set("100%", "magnifyingglass");
    row->addWidget(m_zoomChip);

    m_view = new PdfView(root);
    column->addWidget(m_view, 1);
    m_layer = new PdfInkLayer(m_view);
    m_layer->owner = this;
    m_layer->setGeometry(m_view->rect());
    m_view->installEventFilter(this);

    m_status = new QLabel(root);
    followLanguage(m_status, [this] {
        m_status->setText(notesAllowed()
                ? localized("문서 위에서 휠로 페이지 이동 · 저장을 누르면 메모 PDF를 저장합니다.",
                    "Scroll over the document to turn pages. Save updates the annotated PDF.")
                : notesLockedText());
    });
    QFont statusFont = m_status->font();
    statusFont.setPixelSize(12);
    m_status->setFont(statusFont);
    QPalette muted = m_status->palette();
    muted.setColor(QPalette::WindowText, HeaderDesign::muted);
    m_status->setPalette(muted);
    m_status->setContentsMargins(12, 4, 12, 6);
    column->addWidget(m_status);

    followLanguage(this, [this] { refreshTools(); });
}

QString PDFWindowController::statusText() const
{
    return m_status->text();
}

QString PDFWindowController::pageLabelText() const
{
    return m_pageLabel->text();
}

HeaderButton* PDFWindowController::toolButton(Tool t) const
{
    for (const auto& [tool, button] : m_toolButtons) {
        if (tool == t)
            return button;
    }
    return nullptr;
}

void PDFWindowController::refreshTools()
{
    // Every way of choosing a tool ends here, so this is where a file that
    // forbids notes keeps them off.
    if (tool && !notesAllowed()) {
        tool.reset();
        if (dialogs.toast)
            dialogs.toast(notesLockedText());
    }
    for (const auto& [t, button] : m_toolButtons) {
        button->setSelected(tool == t);
        button->setEnabled(notesAllowed());
    }
    m_shapesButton->setSelected(tool && isShape(*tool));
    m_shapesButton->setEnabled(notesAllowed());
    m_colorChip->set(localized("색상", "Color"), {}, swatch(tool == Tool::highlighter ? markerColor : color, 16, 16));
    const int n = PdfEditRules::shownSize(tool, width, textSize);
    m_sizeChip->set(QString::number(n), {}, swatch(HeaderDesign::ink, PdfEditRules::dotDiameter(n, 16), 16));
    if (m_layer)
        m_layer->followTool();
}

void PDFWindowController::chooseTool(Tool chosen)
{
    if (isShape(chosen))
        m_lastShape = chosen;
    m_layer->commitText();
    tool = tool == chosen ? std::nullopt : std::optional<Tool>(chosen);
    refreshTools();
    if (tool)
        m_layer->setFocus(Qt::OtherFocusReason);
}

void PDFWindowController::chooseNextShape()
{
    const Tool chosen = shapeShortcut(tool.value_or(Tool::pen), m_lastShape);
    m_layer->commitText();
    tool = chosen;
    m_lastShape = chosen;
    refreshTools();
    m_layer->setFocus(Qt::OtherFocusReason);
}

void PDFWindowController::chooseColor(const QString& koreanName)
{
    const PaletteColor* entry = MemoStyles::paletteColor(koreanName);
    if (!entry)
        return;
    if (tool == Tool::highlighter) {
        markerColor = entry->color;
        markerColorName = entry->korean;
        Defaults::set("pdf.marker.color", entry->korean);
        refreshTools();
        return;
    }
    color = entry->color;
    colorName = entry->korean;
    Defaults::set("pdf.color", entry->korean);
    if (!tool || tool == Tool::eraser) {
        m_layer->commitText();
        tool = Tool::pen;
        refreshTools();
        m_layer->setFocus(Qt::OtherFocusReason);
    } else {
        refreshTools();
    }
}

void PDFWindowController::chooseSize(double value, bool forText)
{
    if (forText) {
        textSize = value;
        Defaults::set("pdf.textSize", value);
    } else {
        width = value;
        Defaults::set("pdf.width", value);
    }
    refreshTools();
}

void PDFWindowController::popUp(HeaderButton* chip, std::unique_ptr<QMenu> menu)
{
    if (!chip)
        return;
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(chip->mapToGlobal(QPoint(0, chip->height() + 4)));
}

std::unique_ptr<QMenu> PDFWindowController::makeColorMenu()
{
    auto menu = std::make_unique<QMenu>();
    QFont font = menu->font();
    font.setPixelSize(12);
    menu->setFont(font);
    QPointer<PDFWindowController> self(this);
    for (const PaletteColor& entry : MemoStyles::palette) {
        const QString name = entry.korean;
        menu->addAction(new ClosureItem(
            entry.label(), swatch(entry.color, 14, 16),
            entry.korean == (tool == Tool::highlighter ? markerColorName : colorName),
            [self, name] {
                if (self)
                    self->chooseColor(name);
            },
            menu.get()));
    }
    return menu;
}

std::unique_ptr<QMenu> PDFWindowController::makeShapesMenu()
{
    auto menu = std::make_unique<QMenu>();
    QFont font = menu->font();
    font.setPixelSize(12);
    menu->setFont(font);
    QPointer<PDFWindowController> self(this);
    for (const ShapeChoice& choice : shapeChoices) {
        const Tool chosen = choice.tool;
        menu->addAction(new ClosureItem(
            localized(QString::fromUtf8(choice.korean), choice.english),
            SymbolIcons::icon(choice.symbol, 14, HeaderDesign::ink), tool == chosen,
            [self, chosen] {
                // A shape chosen again stays chosen.
                if (self && self->tool != chosen)
                    self->chooseTool(chosen);
            },
            menu.get()));
    }
    return menu;
}

std::unique_ptr<QMenu> PDFWindowController::makeSizeMenu()
{
    auto menu = std::make_unique<QMenu>();
    QFont font = menu->font();
    font.setPixelSize(12);
    menu->setFont(font);
    const bool forText = tool == Tool::text;
    QAction* title = menu->addAction(forText ? localized("글자 크기", "Text size") : localized("굵기", "Width"));
    title->setEnabled(false);
    const int current = PdfEditRules::shownSize(tool, width, textSize);
    QPointer<PDFWindowController> self(this);
    const auto add = [&](double value) {
        menu->addAction(new ClosureItem(
            QString::number(value), swatch(HeaderDesign::ink, PdfEditRules::dotDiameter(value, 22), 24),
            int(value) == current,
            [self, value, forText] {
                if (self)
                    self->chooseSize(value, forText);
            },
            menu.get()));
    };
    if (forText)
        std::for_each(kTextSizes.begin(), kTextSizes.end(), add);
    else
        std::for_each(kWidths.begin(), kWidths.end(), add);
    return menu;
}

std::unique_ptr<QMenu> PDFWindowController::makeZoomMenu()
{
    auto menu = std::make_unique<QMenu>();
    QFont font = menu->font();
    font.setPixelSize(12);
    menu->setFont(font);
    QPointer<PDFWindowController> self(this);
    for (const int step : kZoomSteps) {
        menu->addAction(new ClosureItem(
            QString::number(step) + "%", {}, step == m_zoomPercent,
            [self, step] {
                if (self)
                    self->setZoom(step);
            },
            menu.get()));
    }
    return menu;
}

void PDFWindowController::colorMenu(HeaderButton* chip)
{
    popUp(chip, makeColorMenu());
}

void PDFWindowController::sizeMenu(HeaderButton* chip)
{
    popUp(chip, makeSizeMenu());
}

void PDFWindowController::zoomMenu(HeaderButton* chip)
{
    popUp(chip, makeZoomMenu());
}

void PDFWindowController::setZoom(int percent)
{
    m_zoomPercent = percent;
    m_view->setAutoScales(true);
    const double fit = m_view->scaleFactorForSizeToFit();
    if (percent != 100) {
        m_view->setAutoScales(false);
        m_view->setScaleFactor(fit * percent / 100.0);
    }
    m_zoomChip->set(QString::number(percent) + "%", "magnifyingglass");
}

void PDFWindowController::updateTitle()
{
    window()->setWindowTitle("Quillmere · PDF · " + fileName(m_url) + (m_dirty ? " ●" : ""));
}

void PDFWindowController::updatePageLabel()
{
    if (m_layer && m_view)
        m_layer->setGeometry(m_view->rect());
    if (m_view && m_document && m_pageLabel)
        m_pageLabel->setText(QString("%1 / %2").arg(m_view->currentPage() + 1).arg(m_document->pageCount()));
}

void PDFWindowController::translate()
{
    if (!m_document)
        return;
    auto services = PageTranslation::systemServices();
    if (dialogs.toast)
        services.toast = dialogs.toast;
    PageTranslation::translate(*m_document, m_view->currentPage(), this, services);
}
