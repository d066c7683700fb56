// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Choosing a movie file and playing it.

#include <QString>
#include <QStringList>

class QWidget;

// "Quillmere" in the user's Videos folder, where recordings are kept; not created here.
[[nodiscard]] QString recordingsFolder();
// Creates the recordings folder with any missing parents; whether it exists afterwards.
bool makeRecordingsFolder();

// The name patterns of every video type the desktop knows ("*.avi", "*.AVI",
// ...), in both cases, for the movie dialog.
[[nodiscard]] QStringList movieFilePatterns();
// Asks for one movie file of those types in a file dialog that starts in
// `startFolder`; the chosen path, or empty when the user cancelled.
[[nodiscard]] QString chooseMovie(QWidget* parent, const QString& startFolder);

// The command behind "Open video": creates the recordings folder, asks for a
// movie there and opens the one chosen in the player window.
void openVideo();
