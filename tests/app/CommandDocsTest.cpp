// SPDX-License-Identifier: GPL-3.0-or-later
// The manual page and the completions, read by the tools that use them.

#include "app/CommandDocs.h"
#include "app/Command.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    return QString::fromUtf8(process.readAll());
}

// What bash offers for the words typed so far, the last one being completed.
QString bashOffers(const QString& script, const QStringList& words)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("quillmere.bash");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    file.close();
    QString quoted;
    for (const QString& word : words)
        quoted += " '" + word + "'";
    return run("bash",
        { "-c",
            QString("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _quillmere; printf '%s\\n' \"${COMPREPLY[@]}\"")
                .arg(path, quoted)
                .arg(words.size() - 1) })
        .trimmed();
}

} // namespace

TEST(CommandDocs, BashCompletesActionsAndTheirOptions)
{
    const QString script = CommandDocs::bashCompletion();
    const struct {
        QStringList words;
        QString offered;
    } cases[] = {
        { { "quillmere", "rec" }, "record" },
        { { "quillmere", "pause-" }, "pause-recording" },
        { { "quillmere", "--v" }, "--version" },
        { { "quillmere", "record", "--m" }, "--microphone" },
        { { "quillmere", "record", "--" }, "--area\n--microphone" },
        { { "quillmere", "save", "--" }, "" },
        { { "quillmere", "tool", "e" }, "eraser\nellipse" },
        { { "quillmere", "tool", "" }, "pen\nmarker\ntext\neraser\nmove\nline\narrow\nrectangle\nellipse\nlaser" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bashOffers(script, c.words), c.offered) << c.words.join(' ').toStdString();
}

TEST(CommandDocs, EveryActionIsInEveryForm)
{
    const QString forms[] = { CommandDocs::manPage(false, "1"), CommandDocs::manPage(true, "1"),
        CommandDocs::bashCompletion(), CommandDocs::zshCompletion(), CommandDocs::fishCompletion() };
    for (const CommandActionInfo& entry : commandActions()) {
        for (const QString& form : forms)
            EXPECT_TRUE(form.contains(entry.name) || form.contains(QString(entry.name).replace('-', "\\-")))
                << entry.name.toStdString();
    }
}

TEST(CommandDocs, TheManualPageReadsWithoutWarnings)
{
    for (const bool korean : { false, true }) {
        QTemporaryDir dir;
        QFile page(dir.filePath("quillmere.1"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(CommandDocs::manPage(korean, "1.0").toUtf8());
        page.close();
        // groff (with preconv for the Korean page, as man runs it) reports what it cannot read.
        const QString shown = run("groff", { "-k", "-man", "-Tutf8", "-ww", "-z", page.fileName() });
        EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
        const QString text = run("groff", { "-k", "-man", "-Tutf8", "-P-cbou", page.fileName() });
        EXPECT_TRUE(text.contains(korean ? QString::fromUtf8("동작") : QString("ACTIONS"))) << text.toStdString();
        EXPECT_TRUE(text.contains("--microphone")) << text.toStdString();
    }
}
