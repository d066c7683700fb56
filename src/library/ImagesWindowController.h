// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The images window: the saved pages of one bundle as a grid of thumbnails,
// the bundle pop-up grouped by day, the thumbnail size slider, selection,
// the editor on a double click, and Delete, Save PDF, Print and New bundle.
// One shared window for the process; it re-reads the store on every change
// the store announces, also while hidden.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QComboBox;
class QLabel;
class QPrinter;
class HeaderButton;
class QScrollArea;
class QSlider;
class QWidget;
class ThumbnailGrid;
class ThumbnailLoader;

class ImagesWindowController : public QObject {
public:
    // Creates the shared controller on first use, refreshes it and brings its
    // window to the front.
    static void show();
    // The shared controller, if it was made.
    [[nodiscard]] static ImagesWindowController* shared();

    ImagesWindowController();
    ~ImagesWindowController() override;

    [[nodiscard]] QWidget* window() const { return m_window.get(); }
    [[nodiscard]] QComboBox* bundlePopup() const { return m_bundlePopup; }
    [[nodiscard]] QSlider* sizeSlider() const { return m_sizeSlider; }
    [[nodiscard]] QLabel* countLabel() const { return m_countLabel; }
    [[nodiscard]] ThumbnailGrid* grid() const { return m_grid; }
    [[nodiscard]] QScrollArea* scroll() const { return m_scroll; }
    [[nodiscard]] ThumbnailLoader& thumbnails() const { return *m_loader; }

    void refresh();
    void loadPages();
    void layoutGrid();
    void clicked(int index, int clickCount);
    void newBundle();
    void selectAllImages();
    void deleteSelected();
    void exportPDF();
    void printSelected();
    [[nodiscard]] QStringList pagesForOutput() const;
    // The pages of the shown bundle, newest first.
    [[nodiscard]] QStringList shownPages() const;

    // Prints the pages, one a sheet, each scaled to fit the paper and turned
    // to the paper's orientation; false when no page could be read.
    static bool printPages(QPrinter& printer, const QStringList& pages);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildWindow();
    [[nodiscard]] QString selectedBundle() const;
    // The bundles' names and the count in the current language, keeping the choice.
    void retitleBundles();

    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<ThumbnailLoader> m_loader;
    QComboBox* m_bundlePopup = nullptr;
    QScrollArea* m_scroll = nullptr;
    ThumbnailGrid* m_grid = nullptr;
    QSlider* m_sizeSlider = nullptr;
    QLabel* m_countLabel = nullptr;
    HeaderButton* m_exportButton = nullptr;
    HeaderButton* m_printButton = nullptr;
    bool m_centred = false;
};
