// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the PDF window's document: save, save as, print, and what a read-only file or one
// changed on disk asks.

#include "pdf/PDFWindowController.h"

#include "pdf/PdfFileName.h"
#include "pdf/PdfInkLayer.h"
#include "pdf/PdfView.h"
#include "shell/Language.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace {

QString changedOnDiskTitle()
{
    return localized("PDF가 바뀌었어요", "The PDF changed on disk");
}

} // namespace

int PDFWindowController::ask(const QString& title, const QString& message, const QStringList& buttons) const
{
    return dialogs.alert ? dialogs.alert(title, message, buttons, window()) : -1;
}

void PDFWindowController::sayRewritten()
{
    ask(changedOnDiskTitle(),
        localized("“%1”을(를) 연 뒤에 다른 프로그램이 그 파일을 고쳐 써서, 연 내용에 메모를 저장할 수 없어요. "
                  "파일을 다시 열어 주세요.",
            "Another program rewrote “%1” after it was opened here, so the notes can no longer be saved "
            "with the version that was opened. Open the file again.")
            .arg(fileName(m_url)),
        { localized("확인", "OK") });
}

bool PDFWindowController::offerSaveAs(const QString& title, const QString& message)
{
    const int answer = ask(title, message, { localized("다른 이름으로 저장", "Save As"), localized("취소", "Cancel") });
    return answer == 0 && saveAs();
}

bool PDFWindowController::offerSaveAsForReadOnly(const QString& path)
{
    return offerSaveAs(localized("읽기 전용 PDF예요", "The PDF is read-only"),
        localized("“%1”은(는) 읽기 전용이라 바꾸지 않았어요. 메모는 다른 이름으로 저장할 수 있어요.",
            "“%1” is read-only, so it was left as it is. The notes can be saved under another name.")
            .arg(fileName(path)));
}

bool PDFWindowController::saveDocument()
{
    m_layer->commitText();
    if (!m_document)
        return false;
    if (!m_document->notesAllowed())
        return offerSaveAs(localized("주석을 바꿀 수 없는 PDF예요", "This PDF does not allow notes"),
            localized("“%1”의 보안 설정이 주석을 바꾸지 못하게 해요. 사본은 다른 이름으로 저장할 수 있어요.",
                "The security settings of “%1” forbid changes to its annotations. A copy can still be saved "
                "with Save As.")
                .arg(fileName(m_url)));
    switch (m_document->diskState()) {
    case PdfDocument::DiskState::rewritten:
        sayRewritten();
        return false;
    case PdfDocument::DiskState::replaced: {
        const int answer = ask(changedOnDiskTitle(),
            localized("“%1”을(를) 연 뒤에 다른 프로그램이 그 자리에 다른 파일을 놓았어요. 덮어쓰면 지금 "
                      "디스크에 있는 내용이 사라져요.",
                "Another program put a different file at “%1” after it was opened here. Overwriting it "
                "loses the version now on disk.")
                .arg(fileName(m_url)),
            { localized("사본으로 저장", "Save as a copy"), localized("덮어쓰기", "Overwrite"),
                localized("취소", "Cancel") });
        if (answer == 0)
            return saveAs();
        if (answer != 1)
            return false;
        break;
    }
    case PdfDocument::DiskState::asOpened:
    case PdfDocument::DiskState::missing:
        break;
    }
    if (!PdfDocument::mayReplace(m_url))
        return offerSaveAsForReadOnly(m_url);
    if (!m_document->save(edits(), m_url)) {
        ask(localized("저장하지 못했어요", "Could not save"), localized("다른 이름으로 저장해 보세요.", "Try Save as."),
            { localized("확인", "OK") });
        return false;
    }
    documentReloaded();
    setDirty(false);
    if (dialogs.toast)
        dialogs.toast(localized("PDF “%1”에 저장했어요", "Saved into the PDF “%1”").arg(fileName(m_url)));
    m_status->setText(localized("저장했어요 · ", "Saved · ") + fileName(m_url));
    return true;
}

bool PDFWindowController::saveAs()
{
    m_layer->commitText();
    if (!m_document || !dialogs.savePath)
        return false;
    if (m_document->diskState() == PdfDocument::DiskState::rewritten) {
        sayRewritten();
        return false;
    }
    const QFileInfo info(m_url);
    const QString suggested
        = info.absoluteDir().filePath(info.completeBaseName() + localized(" 메모", " memo") + ".pdf");
    QString chosen = dialogs.savePath(suggested);
    if (chosen.isEmpty())
        return false;
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += ".pdf";
    if (!PdfDocument::mayReplace(chosen))
        return offerSaveAsForReadOnly(chosen);
    if (!m_document->save(edits(), chosen)) {
        // The window stays as it was; the user hears why.
        ask(localized("저장하지 못했어요", "Could not save"), fileName(chosen), { localized("확인", "OK") });
        return false;
    }
    m_url = QFileInfo(chosen).absoluteFilePath();
    documentReloaded();
    setDirty(false);
    if (dialogs.toast)
        dialogs.toast(localized("“%1”(으)로 저장했어요", "Saved as “%1”").arg(fileName(m_url)));
    m_status->setText(localized("저장했어요 · ", "Saved · ") + fileName(m_url));
    return true;
}

void PDFWindowController::printDocument()
{
    m_layer->commitText();
    if (dialogs.print)
        dialogs.print(*this);
}

bool PDFWindowController::print(QPrinter& printer)
{
    if (!m_document)
        return false;
    std::vector<PdfAnnotation> pending;
    for (const Note& note : m_added)
        pending.push_back(note.annotation);
    QPainter painter;
    for (int page = 0; page < m_document->pageCount(); ++page) {
        const QSizeF size = m_document->geometry(page).displaySize();
        const bool landscape = size.width() > size.height();
        printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        if (page == 0 ? !painter.begin(&printer) : !printer.newPage())
            return false;
        const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
        const double scale = std::min(area.width() / size.width(), area.height() / size.height());
        const QImage image = PdfView::composePage(*m_document, page, std::min(scale, 600.0 / 72.0), pending);
        const QSizeF shown = size * scale;
        painter.drawImage(
            QRectF(QPointF((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown), image);
    }
    return painter.end();
}
