// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a movie file holds, read from its container without decoding anything.

#include <QString>

namespace MovieStreams {

// Whether the file's container declares a video stream (a cover picture does not count);
// false for a file that cannot be read as a container.
[[nodiscard]] bool hasVideo(const QString& path);

} // namespace MovieStreams
