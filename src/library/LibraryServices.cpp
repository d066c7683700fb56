// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/LibraryServices.h"

#include "memo/ShellMessages.h"
#include "platform/Workspace.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace {

class SystemDialogs final : public LibraryDialogs {
public:
    QString savePdfPath(QWidget* parent, const QString& proposedPath) override
    {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setMimeTypeFilters({ "application/pdf" });
        dialog.setDefaultSuffix("pdf");
        dialog.setDirectory(QFileInfo(proposedPath).absolutePath());
        dialog.selectFile(QFileInfo(proposedPath).fileName());
        // An empty string stands for cancel, so callers need only one check.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().front();
    }

    bool confirmPrint(QWidget* parent, QPrinter& printer) override
    {
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    }
};

} // namespace

LibraryServices& libraryServices()
{
    // Built on the first call and kept for the life of the process. The struct only points at the
    // messages and dialogs, so they are static too; callers share one reference, so a replaced
    // pointer holds for later calls.
    static ShellMessages messages;
    static SystemDialogs dialogs;
    static LibraryServices services { &messages, &systemWorkspace(), &dialogs };
    return services;
}
