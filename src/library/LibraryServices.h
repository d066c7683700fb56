// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the page library's windows ask of the desktop: toasts and alerts, the
// file manager, the save dialog and the print dialog. The program uses the
// real ones; tests put fakes in their place before they open a window.

#include <QString>

class MemoMessages;
class QPrinter;
class QWidget;
class Workspace;

class LibraryDialogs {
public:
    virtual ~LibraryDialogs() = default;
    // A save dialog limited to PDF files, proposing `proposedPath`; the chosen
    // path (ending in ".pdf"), or empty when the user cancelled.
    virtual QString savePdfPath(QWidget* parent, const QString& proposedPath) = 0;
    // The print dialog for `printer`; true when the user chose to print.
    virtual bool confirmPrint(QWidget* parent, QPrinter& printer) = 0;
};

struct LibraryServices {
    MemoMessages* messages = nullptr;
    Workspace* workspace = nullptr;
    LibraryDialogs* dialogs = nullptr;
};

// The services the library's windows use, the real ones unless replaced.
[[nodiscard]] LibraryServices& libraryServices();
