// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/ImagesWindowController.h"

#include "formats/FileNames.h"
#include "formats/LocalFiles.h"
#include "library/EditorWindowController.h"
#include "library/HeaderButton.h"
#include "library/HeaderDesign.h"
#include "library/ImagesLayout.h"
#include "library/LibraryServices.h"
#include "library/ThumbnailGrid.h"
#include "library/ThumbnailLoader.h"
#include "memo/MemoMessages.h"
#include "pages/PageStore.h"
#include "pages/PagesNotifier.h"
#include "platform/Workspace.h"
#include "shell/FollowLanguage.h"
#include "shell/Language.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int urlRole = Qt::UserRole + 1;

// Hands out a reference to the pointer, so the same function serves to read, set and clear it.
ImagesWindowController*& sharedController()
{
    static ImagesWindowController* controller = nullptr;
    return controller;
}

std::vector<imagesLayout::PopupEntry> bundleEntries()
{
    std::vector<imagesLayout::Bundle> bundles;
    for (const MemoBundle& bundle : PageStore::bundles())
        bundles.push_back({ bundle.url, bundle.date, int(PageStore::pages(bundle.url).size()) });
    return imagesLayout::popupEntries(bundles);
}

} // namespace

void ImagesWindowController::show()
{
    ImagesWindowController*& controller = sharedController();
    if (!controller) {
        controller = new ImagesWindowController();
        // Lives as long as the application; its window goes before QApplication does.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, controller, [] {
            // The pointer is cleared after the delete, so shared() returns null from then on.
            delete sharedController();
            sharedController() = nullptr;
        });
    }
    // Runs before the window is shown, so it opens with the store's current content.
    controller->refresh();
    QWidget* window = controller->window();
    // Centred on the first show only; later calls leave the window where the user put it.
    if (!controller->m_centred) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        controller->m_centred = true;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

ImagesWindowController* ImagesWindowController::shared()
{
    return sharedController();
}

ImagesWindowController::ImagesWindowController()
    : m_window(std::make_unique<QWidget>())
    , m_loader(std::make_unique<ThumbnailLoader>())
{
    // Creates the grid that the callback below uses. The loader already exists at this point, as
    // the grid is constructed with a reference to it.
    buildWindow();
    m_loader->onLoaded = [this](const QString& page) { m_grid->arrived(page); };
    // Every change of the store reloads the window, also while it is hidden.
    connect(PagesNotifier::instance(), &PagesNotifier::pagesChanged, this,
        [this] { QTimer::singleShot(0, this, [this] { refresh(); }); });
}

ImagesWindowController::~ImagesWindowController()
{
    // The grid draws from the loader: the window goes first.
    m_window.reset();
}

void ImagesWindowController::buildWindow()
{
    QWidget& window = *m_window;
    followLanguage(&window, [&window] { window.setWindowTitle("Quillmere · " + localized("메모 이미지", "Images")); });
    window.resize(1060, 720);
    window.setMinimumSize(760, 420);

    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* header = addDocumentHeader(column, &window);

    m_bundlePopup = new QComboBox(&window);
    m_bundlePopup->setModel(new QStandardItemModel(m_bundlePopup));
    m_bundlePopup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_bundlePopup, &QComboBox::activated, this, [this] { loadPages(); });
    header->addWidget(m_bundlePopup);
    const auto button = [&](const QString& korean, const QString& english, const char* icon, auto action) {
        HeaderButton* made = localizedHeaderButton(korean, english, icon, action);
        header->addWidget(made);
        return made;
    };
    button("새 묶음 시작", "New bundle", "plus.rectangle.on.folder", [this] { newBundle(); });
    button("전체 선택", "Select all", "checkmark.circle", [this] { selectAllImages(); });
    button("선택 삭제", "Delete selected", "trash", [this] { deleteSelected(); });
    m_printButton = button("인쇄", "Print", "printer", [this] { printSelected(); });
    m_exportButton = button("PDF 저장", "Save PDF", "doc.richtext", [this] { exportPDF(); });
    auto* view = new QLabel(&window);
    followLanguage(view, &QLabel::setText, "보기", "View");
    QPalette ink = view->palette();
    ink.setColor(QPalette::WindowText, HeaderDesign::ink);
    view->setPalette(ink);
    header->addWidget(view);
    m_sizeSlider = new QSlider(Qt::Horizontal, &window);
    m_sizeSlider->setRange(int(imagesLayout::minThumbWidth), int(imagesLayout::maxThumbWidth));
    m_sizeSlider->setValue(int(imagesLayout::startThumbWidth));
    m_sizeSlider->setFixedWidth(110);
    connect(m_sizeSlider, &QSlider::valueChanged, this, [this] { layoutGrid(); });
    header->addWidget(m_sizeSlider);
    m_countLabel = new QLabel(&window);
    QPalette muted = m_countLabel->palette();
    muted.setColor(QPalette::WindowText, HeaderDesign::muted);
    m_countLabel->setPalette(muted);
    header->addWidget(m_countLabel);
    header->addStretch(1);

    m_scroll = new QScrollArea(&window);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(false);
    m_scroll->setBackgroundRole(QPalette::Mid);
    m_grid = new ThumbnailGrid(*m_loader);
    m_grid->onClick = [this](int index, int clickCount) { clicked(index, clickCount); };
    m_scroll->setWidget(m_grid);
    column->addWidget(m_scroll, 1);

    window.installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    // The bundles' names and the count are made from the language too.
    followLanguage(this, [this] { m_bundlePopup->count() > 0 ? retitleBundles() : layoutGrid(); });
}

bool ImagesWindowController::eventFilter(QObject* watched, QEvent* event)
{
    const bool resized = event->type() == QEvent::Resize && watched == m_scroll->viewport();
    const bool becameKey = event->type() == QEvent::WindowActivate && watched == m_window.get();
    if (resized || becameKey)
        layoutGrid();
    // The events are only observed, so they pass on to their widget.
    return QObject::eventFilter(watched, event);
}

QString ImagesWindowController::selectedBundle() const
{
    // Empty when nothing is chosen; a day header carries no url and gives an empty string too.
    // loadPages() reads that as no bundle.
    return m_bundlePopup->currentIndex() < 0 ? QString() : m_bundlePopup->currentData(urlRole).toString();
}

void ImagesWindowController::retitleBundles()
{
    const std::vector<imagesLayout::PopupEntry> entries = bundleEntries();
    auto* model = static_cast<QStandardItemModel*>(m_bundlePopup->model());
    if (size_t(model->rowCount()) != entries.size())
        return refresh();
    for (int row = 0; row < model->rowCount(); ++row)
        model->item(row)->setText(entries[size_t(row)].title);
    layoutGrid();
}

void ImagesWindowController::refresh()
{
    const QString remembered = selectedBundle();
    const std::vector<imagesLayout::PopupEntry> entries = bundleEntries();

    auto* model = static_cast<QStandardItemModel*>(m_bundlePopup->model());
    model->clear();
    for (const imagesLayout::PopupEntry& entry : entries) {
        auto* item = new QStandardItem(entry.title);
        if (entry.url.isEmpty())
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        else
            item->setData(entry.url, urlRole);
        model->appendRow(item);
    }
    const std::optional<int> chosen = imagesLayout::chosenEntry(entries, remembered, QDate::currentDate());
    m_bundlePopup->setCurrentIndex(chosen.value_or(-1));
    loadPages();
}

void ImagesWindowController::loadPages()
{
    std::vector<Thumb> thumbs;
    const QString bundle = selectedBundle();
    if (!bundle.isEmpty()) {
        for (const QString& page : PageStore::pages(bundle))
            thumbs.push_back(
                { page, imagesLayout::caption(FileNames::shown(QFileInfo(page).completeBaseName())), false });
    }
    m_grid->setThumbs(std::move(thumbs));
    layoutGrid();
}

void ImagesWindowController::layoutGrid()
{
    // Also refreshes the count text, so methods that change the selection call it even though no
    // frame moves.
    const std::vector<Thumb>& thumbs = m_grid->thumbs();
    const imagesLayout::Grid grid
        = imagesLayout::grid(m_sizeSlider->value(), m_scroll->viewport()->size(), int(thumbs.size()));
    m_grid->place(grid);
    const int selected = int(std::count_if(thumbs.begin(), thumbs.end(), [](const Thumb& t) { return t.selected; }));
    m_countLabel->setText(imagesLayout::countText(selected, int(thumbs.size())));
}

void ImagesWindowController::clicked(int index, int clickCount)
{
    std::vector<Thumb>& thumbs = m_grid->thumbs();
    // The sign is tested first, because a negative index converted to size_t would become a huge
    // number.
    if (index < 0 || size_t(index) >= thumbs.size())
        return;
    // A single click toggles the thumbnail; a higher click count opens the editor.
    if (clickCount < 2) {
        thumbs[size_t(index)].selected = !thumbs[size_t(index)].selected;
        m_grid->redraw(index);
        layoutGrid();
        return;
    }
    // Passes every shown page, selected or not, so `index` means the same page in the editor as in
    // the grid.
    EditorWindowController::open(shownPages(), index);
}

void ImagesWindowController::newBundle()
{
    PageStore::startNewBundle();
    libraryServices().messages->showToast(localized(
        "새 묶음을 시작했어요. 다음 저장부터 새 묶음에 들어가요.", "New bundle started. Next saves go there."));
}

void ImagesWindowController::selectAllImages()
{
    std::vector<Thumb>& thumbs = m_grid->thumbs();
    // One button both selects and clears: with 2 of 5 selected it selects all 5, and pressed again
    // it clears them.
    const bool anyUnselected = std::any_of(thumbs.begin(), thumbs.end(), [](const Thumb& t) { return !t.selected; });
    for (Thumb& thumb : thumbs)
        thumb.selected = anyUnselected;
    m_grid->update();
    layoutGrid();
}

void ImagesWindowController::deleteSelected()
{
    QStringList chosen;
    for (const Thumb& thumb : m_grid->thumbs()) {
        if (thumb.selected)
            chosen << thumb.page;
    }
    MemoMessages& messages = *libraryServices().messages;
    if (chosen.isEmpty()) {
        messages.showToast(localized("지울 이미지를 먼저 선택해 주세요", "Select images first"));
        return;
    }
    const int answer = messages.showAlert(imagesLayout::trashQuestion(int(chosen.size())),
        imagesLayout::trashNote(int(chosen.size())),
        { localized("휴지통으로", "Move to Trash"), localized("취소", "Cancel") }, m_window.get());
    if (answer == 0)
        PageStore::trash(chosen);
}

QStringList ImagesWindowController::shownPages() const
{
    QStringList pages;
    for (const Thumb& thumb : m_grid->thumbs())
        pages << thumb.page;
    return pages;
}

// Flags and pages are both taken from the grid in its order, which keeps the two lists parallel as
// the layout rule requires.
QStringList ImagesWindowController::pagesForOutput() const
{
    std::vector<bool> selected;
    for (const Thumb& thumb : m_grid->thumbs())
        selected.push_back(thumb.selected);
    return imagesLayout::pagesForOutput(shownPages(), selected);
}

void ImagesWindowController::exportPDF()
{
    const QStringList pages = pagesForOutput();
    if (pages.isEmpty())
        return;
    const QString title = m_bundlePopup->currentIndex() < 0 ? QString() : m_bundlePopup->currentText();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString proposed
        = QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(imagesLayout::exportName(title));
    const LibraryServices& services = libraryServices();
    const QString destination = services.dialogs->savePdfPath(m_window.get(), proposed);
    if (destination.isEmpty())
        return;
    if (PageStore::pdf(pages, destination)) {
        services.workspace->revealFile(destination);
        return;
    }
    services.messages->showAlert(localized("PDF를 만들지 못했어요", "Could not make the PDF"),
        QFileInfo(destination).fileName(), { localized("확인", "OK") }, m_window.get());
}

void ImagesWindowController::printSelected()
{
    const QStringList pages = pagesForOutput();
    if (pages.isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName("Quillmere");
    // The dialog receives the printer itself, so settings made on it apply to the printing below.
    if (!libraryServices().dialogs->confirmPrint(m_window.get(), printer))
        return;
    printPages(printer, pages);
}

bool ImagesWindowController::printPages(QPrinter& printer, const QStringList& pages)
{
    QPainter painter;
    bool printed = false;
    for (const QString& page : pages) {
        // One page in memory at a time.
        const std::unique_ptr<QFile> file = LocalFiles::openForReading(page, PageStore::maxImageBytes);
        if (!file)
            continue;
        QImageReader reader(file.get());
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull())
            continue;
        if (!printed) {
            if (!painter.begin(&printer))
                return false;
        } else if (!printer.newPage()) {
            break;
        }
        printed = true;
        const QRectF paper = printer.pageRect(QPrinter::DevicePixel);
        // Turned a quarter when its orientation differs from the paper's.
        const bool turn = (image.width() > image.height()) != (paper.width() > paper.height());
        const QSizeF drawn = (turn ? QSizeF(image.height(), image.width()) : QSizeF(image.size()))
                                 .scaled(paper.size(), Qt::KeepAspectRatio);
        painter.save();
        painter.translate(paper.width() / 2, paper.height() / 2);
        if (turn)
            painter.rotate(90);
        const QSizeF upright = turn ? drawn.transposed() : drawn;
        painter.drawImage(
            QRectF(-upright.width() / 2, -upright.height() / 2, upright.width(), upright.height()), image);
        painter.restore();
    }
    if (painter.isActive())
        painter.end();
    return printed;
}
