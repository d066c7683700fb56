// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the running program does with a command from a later start, and what
// it answers. The program's parts are reached through `CommandTarget`, so the
// rules here (what counts as nothing to do, which files open where, what is
// not built yet) hold whatever the target is.

#include "app/Command.h"

#include <QString>

#include <functional>

enum class FileKind { pdf, video, page, unsupported, missing };

// Takes the answer to a command once the action is done (or failed).
using CommandReply = std::function<void(const CommandAnswer&)>;

// The running program as the commands see it.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    [[nodiscard]] virtual bool hasNotes() const = 0;
    [[nodiscard]] virtual bool recording() const = 0;
    [[nodiscard]] virtual bool recordingPaused() const = 0;
    // Stopped (or ended by a full disk) and its parts being joined.
    [[nodiscard]] virtual bool recordingBeingSaved() const = 0;

    virtual void showToolbar() = 0;
    // Shows the toolbar with the keyboard on its start button.
    virtual void focusToolbar() = 0;
    virtual void toggleWriting() = 0;
    // Saves the notes under the mouse as a page and answers once the page's
    // files are written and checked, or with the reason it could not be.
    virtual void save(CommandReply reply) = 0;
    // False when the notes cannot be cleared now (writing is off).
    virtual bool clear() = 0;
    // False when there was nothing to take back.
    virtual bool undo() = 0;
    // The actions below answer once their outcome is known: the capture taken
    // or cancelled; the first part written (or the refusal); the part closed;
    // the next part written; the parts joined into the video, with its path.
    virtual void captureArea(CommandReply reply) = 0;
    virtual void startRecording(bool area, bool microphone, CommandReply reply) = 0;
    virtual void pauseRecording(CommandReply reply) = 0;
    virtual void resumeRecording(CommandReply reply) = 0;
    // Also while the recording is being saved already: that saving answers.
    virtual void stopRecording(CommandReply reply) = 0;
    virtual void showImages() = 0;
    // Each answers for its one file once its window shows it (a video once it
    // is loaded), or with the reason it cannot.
    virtual void openPdf(const QString& file, CommandReply reply) = 0;
    virtual void openVideo(const QString& file, CommandReply reply) = 0;
    virtual void openPage(const QString& file, CommandReply reply) = 0;
    // Tells the user, on the screen, that `file` did not open: "Open with"
    // from a file manager has no terminal to read the answer in.
    virtual void cannotOpen(const QString& file, FileKind kind) = 0;
    virtual void showPermissions() = 0;
    // The tool, colour and width the notes are written with, as the toolbar chooses them.
    virtual void chooseTool(Tool tool) = 0;
    virtual void chooseColor(const QColor& color) = 0;
    virtual void chooseWidth(double width) = 0;
    // Saves the unsaved notes and quits; answers before the end, refused
    // with the reason when notes could not be saved.
    virtual void quit(CommandReply reply) = 0;
};

// What a file given to `open` is, by its content and name: a PDF, a movie of
// one of the kinds the player takes, a png/jpg page of the page store under
// `pageStoreRoot` (a page of one of its bundles), or something else.
[[nodiscard]] FileKind kindOfFile(const QString& path, const QString& pageStoreRoot);

// Performs `command` on `target` and answers for the start that sent it,
// through `reply`, once, when the action is done: accepted with an empty
// message (or what was made, a note) when done, accepted with a message when
// there was nothing to act on or the user cancelled it, refused with the
// reason otherwise.
void dispatchCommand(
    const Command& command, CommandTarget& target, const QString& pageStoreRoot, const CommandReply& reply);
