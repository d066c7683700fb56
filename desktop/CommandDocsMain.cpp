// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the manual pages and the shell completions into the folder given,
// at build time, from the program's own action table.

#include "app/CommandDocs.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool write(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0 && file.flush();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER VERSION\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString version = QString::fromLocal8Bit(argv[2]);
    const bool ok = out.mkpath("ko") && write(out.filePath("quillmere.1"), CommandDocs::manPage(false, version))
        && write(out.filePath("ko/quillmere.1"), CommandDocs::manPage(true, version))
        && write(out.filePath("quillmere.bash"), CommandDocs::bashCompletion())
        && write(out.filePath("_quillmere"), CommandDocs::zshCompletion())
        && write(out.filePath("quillmere.fish"), CommandDocs::fishCompletion());
    if (!ok)
        std::fprintf(stderr, "could not write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
