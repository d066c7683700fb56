// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's services for files and links: open a URL with its default
// handler, show a file in the file manager, move a file to the Trash and start
// the program again. Each answers whether the request was handed over; none
// reports errors of its own.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class Workspace {
public:
    virtual ~Workspace() = default;

    virtual bool openUrl(const QUrl& url) = 0;
    // Selects the file in the file manager; opens its folder where no file
    // manager takes the request.
    virtual bool revealFile(const QString& path) = 0;
    // Moves to the freedesktop Trash; the new place of the file, or empty on failure.
    virtual QString moveToTrash(const QString& path) = 0;
    // Starts a detached helper that waits 1 s and until this process has
    // ended, then starts the program with these arguments; the caller then quits.
    virtual bool restart(const QStringList& arguments) = 0;
};

// The desktop's own services.
[[nodiscard]] Workspace& systemWorkspace();

// Opens a web page in the user's browser through xdg-open, else Qt's own
// choice of browser. `failed` runs when none could show it: at once when
// there is no way to start one, or when xdg-open ends with an error (it finds
// no handler). xdg-open may wait for the browser it started; it is left
// running then, also after this program ends.
void openWebPage(const QUrl& url, std::function<void()> failed);

// Moves a file or folder to the freedesktop Trash in the XDG data folder,
// making that folder first when it is missing (Qt would otherwise put the
// Trash's "files" and "info" beside the home folder). The new place, or empty.
[[nodiscard]] QString moveFileToTrash(const QString& path);

// The helper command of a restart: program and arguments, never one shell
// string; the executable, the process to wait for (at most 10 s more, as it
// may still be saving) and the arguments are passed as positional parameters.
struct ProcessCommand {
    QString program;
    QStringList arguments;
    bool operator==(const ProcessCommand&) const = default;
};
[[nodiscard]] ProcessCommand restartCommand(const QString& executable, qint64 processId, const QStringList& arguments);
