// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/AreaCapture.h"

#include "capture/CaptureChoice.h"
#include "capture/CaptureGeometry.h"
#include "capture/RegionPicker.h"
#include "memo/MemoController.h"
#include "memo/OverlayWindow.h"
#include "memo/ScreenshotProblem.h"
#include "pages/PageStore.h"
#include "pages/SafeFile.h"
#include "platform/FloatingWindow.h"
#include "platform/ScreenGrab.h"
#include "platform/Screens.h"
#include "shell/Language.h"
#include "shell/Toast.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <utility>

namespace AreaCapture {

namespace {

// The picker's dimming must have left the screen before it is read.
constexpr int grabDelayMs = 200;

// In a Wayland session the desktop's screenshot service may have said why.
QString couldNotCapture()
{
    const QString problem = screenshotServiceProblem();
    return problem.isEmpty() ? localized("캡처하지 못했어요", "Could not capture")
                             : problem + localized(" · 캡처하지 못했어요", " · not captured");
}

QString couldNotSave()
{
    return localized("캡처를 저장하지 못했어요", "Could not save the capture");
}

// Tells the one who asked exactly once; dropped untold, it tells of a cancel.
class EndingOnce {
public:
    explicit EndingOnce(std::function<void(const Ending&)> ended)
        : m_ended(std::move(ended))
    {
    }
    ~EndingOnce() { cancel(); }
    EndingOnce(const EndingOnce&) = delete;
    EndingOnce& operator=(const EndingOnce&) = delete;

    void tell(const Ending& ending)
    {
        if (m_ended)
            std::exchange(m_ended, {})(ending);
    }
    void fail(const QString& why) { tell({ Ending::Kind::failed, {}, why }); }
    void cancel() { tell({}); }

private:
    std::function<void(const Ending&)> m_ended;
};
using Teller = std::shared_ptr<EndingOnce>;

// Falls back to the first known screen, and to an empty ScreenInfo when there is none.
ScreenInfo toolbarScreen(const QWidget* toolbar)
{
    if (const QScreen* own = toolbar->screen())
        return Screens::info(own);
    const ScreenList screens = Screens::all();
    return screens.empty() ? ScreenInfo {} : screens.front();
}

void grabAndChoose(QPointer<QWidget> toolbar, QPointer<MemoController> session, const ScreenInfo& screen,
    const QRectF& area, const Teller& teller)
{
    // The overlays (level 3) stay in the picture, so the notes are part of it.
    const std::vector<quint32> excluded = FloatingWindow::visibleWindowNumbers(WindowLevel::regionFrame);
    ScreenGrab::image(screen, excluded, std::nullopt, [toolbar, session, screen, area, teller](const QImage& image) {
        if (!toolbar)
            return;
        const std::optional<QRect> crop = image.isNull()
            ? std::nullopt
            : CaptureGeometry::clippedCrop(
                CaptureGeometry::cropRect(screen.frame.size(), image.size(), area), image.size());
        if (!crop) {
            teller->fail(couldNotCapture());
            Toast::show(couldNotCapture());
            return;
        }
        const QImage captured = image.copy(*crop);
        CaptureChoice::show(
            area.translated(screen.frame.topLeft()),
            [toolbar, captured, area, teller](bool copy, bool save) {
                if (!toolbar)
                    return;
                const Outcome outcome = saveCapture(captured, area.size(), copy, save);
                if (outcome.problem.isEmpty())
                    teller->tell({ Ending::Kind::taken, outcome, {} });
                else
                    teller->fail(outcome.problem);
            },
            [session, teller] {
                // Cancel, Escape or a click elsewhere; after Copy or Save this tells nothing more.
                teller->cancel();
                // Writing goes on with the keys on the overlay under the mouse.
                if (session && session->active()) {
                    if (OverlayWindow* overlay = session->overlayUnderMouse())
                        overlay->takeKeys();
                }
            });
    });
}

// What the file system told, after "Could not save the capture".
QString failureReason(PageStore::WriteFailure failure)
{
    switch (failure) {
    case PageStore::WriteFailure::readOnly:
        return localized(": 사진 폴더가 읽기 전용이에요", ": the Pictures folder is read-only");
    case PageStore::WriteFailure::diskFull:
        return localized(": 디스크가 가득 찼어요", ": the disk is full");
    case PageStore::WriteFailure::other:
        break;
    }
    return {};
}

} // namespace

void captureArea(QWidget* toolbarWidget, MemoController& memo, std::function<void(const Ending&)> ended)
{
    const Teller teller = std::make_shared<EndingOnce>(std::move(ended));
    if (!memo.ensureScreenPermission([&teller](const QString& why) { teller->fail(why); }))
        return;
    QPointer<QWidget> toolbar(toolbarWidget);
    QPointer<MemoController> session(&memo);
    const ScreenInfo screen = toolbarScreen(toolbarWidget);
    const bool wasActive = memo.active();
    if (wasActive)
        memo.setActive(false);
    RegionPicker::pick(screen,
        localized("캡처할 영역을 끌어서 선택하세요 · Esc 취소", "Drag to choose the area to capture · Esc to cancel"),
        [toolbar, session, screen, wasActive, teller](std::optional<QRectF> area) {
            if (!toolbar) {
                teller->cancel();
                return;
            }
            if (wasActive && session)
                session->setActive(true);
            if (!area || !CaptureGeometry::capturedArea(*area)) {
                teller->cancel();
                return;
            }
            QTimer::singleShot(grabDelayMs, toolbar, [toolbar, session, screen, area = *area, teller] {
                grabAndChoose(toolbar, session, screen, area, teller);
            });
        });
}

// Goes from the fullest result down and the first match wins, so the failure text is reached only
// when nothing was copied or saved.
QString message(bool copied, bool saved, bool saveAsked)
{
    if (copied && saved)
        return localized("복사 완료 · 이미지 목록과 사진/Quillmere 폴더에 저장",
            "Copied · added to Images and saved to Pictures/Quillmere");
    if (copied)
        return localized("클립보드에 복사했어요", "Copied to the clipboard");
    if (saved)
        return localized("이미지 목록과 사진/Quillmere 폴더에 저장했어요", "Saved to Images and Pictures/Quillmere");
    if (saveAsked)
        return couldNotSave();
    return {};
}

QString captureFile(const QString& folder, const QDateTime& now)
{
    const QString name = CaptureGeometry::captureFileName(now);
    // Each try is built from the plain name, so the numbers do not pile up: "-2.png" is followed
    // by "-3.png", not "-2-3.png".
    QString path = QDir(folder).filePath(name);
    // Two captures within one second must not replace each other.
    for (int n = 2; SafeFile::taken(path); ++n)
        path = QDir(folder).filePath(QFileInfo(name).completeBaseName() + QStringLiteral("-%1.png").arg(n));
    return path;
}

Outcome saveCapture(const QImage& image, QSizeF pointSize, bool copy, bool save)
{
    return saveCapture(image, pointSize, copy, save, QDateTime::currentDateTime());
}

Outcome saveCapture(const QImage& image, QSizeF pointSize, bool copy, bool save, const QDateTime& now)
{
    Outcome outcome;
    const std::optional<QByteArray> png = PageStore::pngData(image);
    if (!png) {
        outcome.message = couldNotSave();
        outcome.problem = outcome.message;
        Toast::show(outcome.message);
        return outcome;
    }
    PageStore::WriteFailure failure = PageStore::WriteFailure::other;
    if (save) {
        outcome.page = PageStore::write(image, {}, pointSize, &failure);
        if (outcome.page)
            PageStore::postChanged();
        const QString folder = PageStore::root();
        if (PageStore::makeStoreFolder(folder)) {
            const QString path = captureFile(folder, now);
            if (SafeFile::write(path, *png))
                outcome.file = path;
        }
    }
    if (copy) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            auto* data = new QMimeData;
            data->setData(QStringLiteral("image/png"), *png);
            QImage sized = image;
            if (pointSize.width() > 0)
                sized.setDevicePixelRatio(image.width() / pointSize.width());
            data->setImageData(sized);
            clipboard->setMimeData(data);
            outcome.copied = true;
        }
    }
    outcome.message = message(outcome.copied, outcome.page || outcome.file, save);
    if (save && !outcome.page && !outcome.file)
        outcome.problem = couldNotSave() + failureReason(failure);
    else if (copy && !outcome.copied)
        outcome.problem = localized("클립보드에 복사하지 못했어요", "Could not copy to the clipboard");
    if (!outcome.message.isEmpty())
        Toast::show(outcome.message);
    return outcome;
}

} // namespace AreaCapture
