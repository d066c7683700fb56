// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands of later starts (`quillmere toggle`, `quillmere open FILE`...)
// carried out by the running program's own parts, as the keys, the toolbar
// and the tray menu do. Anything that may open a window or a dialog runs on
// the next turn of the event loop, after the answer went back.

#include "app/CommandDispatch.h"

#include <functional>

class AppDelegate;

class DelegateCommands : public CommandTarget {
public:
    explicit DelegateCommands(AppDelegate& delegate);

    void perform(const Command& command, const CommandReply& reply);

    [[nodiscard]] bool hasNotes() const override;
    [[nodiscard]] bool recording() const override;
    [[nodiscard]] bool recordingPaused() const override;
    [[nodiscard]] bool recordingBeingSaved() const override;

    void showToolbar() override;
    void focusToolbar() override;
    void toggleWriting() override;
    void save(CommandReply reply) override;
    bool clear() override;
    bool undo() override;
    void captureArea(CommandReply reply) override;
    void startRecording(bool area, bool microphone, CommandReply reply) override;
    void pauseRecording(CommandReply reply) override;
    void resumeRecording(CommandReply reply) override;
    void stopRecording(CommandReply reply) override;
    void showImages() override;
    void openPdf(const QString& file, CommandReply reply) override;
    void openVideo(const QString& file, CommandReply reply) override;
    void openPage(const QString& file, CommandReply reply) override;
    void cannotOpen(const QString& file, FileKind kind) override;
    void showPermissions() override;
    void chooseTool(Tool tool) override;
    void chooseColor(const QColor& color) override;
    void chooseWidth(double width) override;
    void quit(CommandReply reply) override;

private:
    void later(std::function<void()> work);

    AppDelegate& m_delegate;
};
