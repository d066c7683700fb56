// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor window: a saved page's clean base image with its notes as live
// items on a CanvasView, the same tools as on the screen, stepping through
// the bundle's pages, zoom from 20 % to 400 %, saving in place and moving the
// page to the Trash. Any number can be open; each keeps itself alive in a
// list of open editors until its window closes.

#include "model/CanvasHost.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CanvasView;
class QComboBox;
class QLabel;
class HeaderButton;
class QScrollArea;
class QWidget;

class EditorWindowController : public QObject, public CanvasHost {
public:
    // A new editor on `pages` (newest first) at `index`, in front.
    static EditorWindowController* open(const QStringList& pages, int index);
    [[nodiscard]] static const std::vector<std::unique_ptr<EditorWindowController>>& openEditors();

    EditorWindowController(const QStringList& pages, int index);
    ~EditorWindowController() override;

    [[nodiscard]] QWidget* window() const { return m_window.get(); }
    [[nodiscard]] CanvasView* canvas() const { return m_canvas; }
    [[nodiscard]] QComboBox* pagePopup() const { return m_pagePopup; }
    [[nodiscard]] QComboBox* colorButton() const { return m_colorButton; }
    [[nodiscard]] QComboBox* sizeButton() const { return m_sizeButton; }
    [[nodiscard]] QScrollArea* scroll() const { return m_scroll; }
    [[nodiscard]] QLabel* problem() const { return m_problem; }
    [[nodiscard]] const std::vector<std::pair<Tool, HeaderButton*>>& toolButtons() const { return m_toolButtons; }
    // Opens the menu of the four shapes; selected while one is the tool.
    [[nodiscard]] HeaderButton* shapesButton() const { return m_shapesButton; }
    [[nodiscard]] const QStringList& pages() const { return m_pages; }
    [[nodiscard]] int index() const { return m_index; }
    [[nodiscard]] bool dirty() const { return m_dirty; }
    [[nodiscard]] bool hasBase() const { return m_base.has_value(); }
    [[nodiscard]] QSizeF pageSize() const { return m_pageSize; }
    [[nodiscard]] double magnification() const;

    void load();
    void fitPage();
    void go(int index);
    void previousPage() { go(m_index - 1); }
    void nextPage() { go(m_index + 1); }
    void pageChosen(int popupIndex) { go(popupIndex); }
    void toolClicked(Tool tool);
    void showShapesMenu();
    void colorChosen(int paletteIndex);
    void sizeChosen(int widthIndex);
    void undo();
    void zoomIn();
    void zoomOut();
    void save();
    bool saveNow();
    bool confirmLeave();
    void deleteFile();
    bool shortcut(std::uint16_t keyCode) override;

    // CanvasHost
    [[nodiscard]] Tool tool() const override { return m_tool; }
    [[nodiscard]] QColor color() const override { return m_color; }
    [[nodiscard]] double penWidth() const override { return m_penWidth; }
    [[nodiscard]] double textSize() const override { return m_textSize; }
    [[nodiscard]] std::optional<QString> fontName() const override;
    [[nodiscard]] bool handlesWheel() const override { return false; }
    void changed() override { m_dirty = true; }
    void pause() override { }
    void wheel(QWidget*) override { }
    void saveShortcut(QWidget*) override { saveNow(); }
    void editingText(bool) override { }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildWindow();
    QWidget* buildHeader();
    // The window's title and the problem line for the shown page, in the current language.
    void showTitles();
    void setTool(Tool tool);
    void setMagnification(double magnification);
    void closeWindow();

    QStringList m_pages;
    int m_index = 0;
    std::unique_ptr<QWidget> m_window;
    QScrollArea* m_scroll = nullptr;
    CanvasView* m_canvas = nullptr;
    QComboBox* m_pagePopup = nullptr;
    QLabel* m_problem = nullptr;
    std::optional<QImage> m_base;
    QSizeF m_pageSize { 1440, 900 };
    bool m_dirty = false;
    std::vector<std::pair<Tool, HeaderButton*>> m_toolButtons;
    HeaderButton* m_shapesButton = nullptr;
    QComboBox* m_colorButton = nullptr;
    QComboBox* m_sizeButton = nullptr;
    Tool m_tool = Tool::pen;
    Tool m_lastShape = Tool::arrow;
    QColor m_color;
    double m_penWidth = 4;
    double m_textSize = 24;
    bool m_closing = false;
};
