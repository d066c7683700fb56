// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The manual page and the shell completions of `quillmere`, made from the
// action table the parser and `--help` use, so none of them can fall behind.

#include <QString>

namespace CommandDocs {

// quillmere(1) in roff, in Korean or in English.
[[nodiscard]] QString manPage(bool korean, const QString& version);
[[nodiscard]] QString bashCompletion();
[[nodiscard]] QString zshCompletion();
[[nodiscard]] QString fishCompletion();

} // namespace CommandDocs
