// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandDocs.h"

#include "app/Command.h"

#include <QStringList>

namespace {

// roff takes a leading dot or quote as a request and a plain "-" as a hyphen.
QString roff(QString text)
{
    text.replace('\\', "\\e").replace('-', "\\-");
    if (text.startsWith('.') || text.startsWith('\''))
        text.prepend("\\&");
    return text;
}

QString singleQuoted(QString text)
{
    return '\'' + text.replace('\'', "'\\''") + '\'';
}

QStringList actionNames()
{
    QStringList names;
    for (const CommandActionInfo& entry : commandActions())
        names << entry.name;
    return names;
}

} // namespace

namespace CommandDocs {

QString manPage(bool korean, const QString& version)
{
    const auto say
        = [korean](const char* ko, const char* en) { return korean ? QString::fromUtf8(ko) : QString::fromUtf8(en); };
    QString page;
    page += QString(".TH QUILLMERE 1 \"\" \"quillmere %1\" \"%2\"\n").arg(version, say("사용자 명령", "User Commands"));
    page += ".SH " + say("이름", "NAME") + "\nquillmere \\- "
        + say("화면 위에 글씨를 쓰고 그림을 그립니다", "write and draw over whatever is on screen") + "\n";
    page += ".SH " + say("사용법", "SYNOPSIS") + "\n.B quillmere\n.RI [ ACTION \" \" [ ARGS ]]\n.br\n"
        + ".B quillmere\n.IR FILE ...\n";
    page += ".SH " + say("설명", "DESCRIPTION") + "\n"
        + roff(say("Quillmere는 트레이에 머무는 도구예요. 모든 디스플레이에 투명한 덮개를 씌우고 작은 도구 막대로 "
                   "펜, 형광펜, 글자, 지우개를 골라 화면 위에 필기해요. 필기는 아래 화면과 함께 페이지로 저장되고 "
                   "나중에 다시 고칠 수 있어요. 영역 캡처, 소리와 함께 하는 화면 녹화, 동영상 재생, PDF 필기와 "
                   "페이지 번역도 해요.",
            "Quillmere is a tray utility that lays a transparent overlay over every display and lets you write "
            "and draw on it with the pen, highlighter, text and eraser tools of a small floating toolbar. Notes "
            "are saved as pages with the screen under them and can be edited again later. It also captures "
            "areas of the screen, records the screen with sound, plays recordings, and annotates and "
            "translates PDF files."))
        + "\n.PP\n"
        + roff(say("동작 없이 실행하면 Quillmere를 시작해요 (실행 중이면 도구 막대를 보여 줘요). 동작을 주면 실행 "
                   "중인 Quillmere에 맡겨요. 실행 중이 아니면 Quillmere를 시작하고 동작을 해요. 단 save, clear, "
                   "undo, pause-recording, resume-recording, stop-recording, quit는 실패해요.",
            "Without an action, quillmere starts Quillmere, or shows the toolbar of the running one. With an "
            "action, it asks the running Quillmere to do it; where none runs, Quillmere starts and does it, "
            "except for save, clear, undo, pause-recording, resume-recording, stop-recording and quit, which "
            "fail."))
        + "\n";
    page += ".SH " + say("동작", "ACTIONS") + "\n";
    for (const CommandActionInfo& entry : commandActions()) {
        page += ".TP\n\\fB" + roff(entry.name) + "\\fR";
        for (const QString& option : entry.options)
            page += " [\\fB" + roff(option) + "\\fR]";
        if (entry.takesFiles)
            page += " \\fIFILE\\fR...";
        if (!entry.value.isEmpty())
            page += " \\fI" + roff(entry.value) + "\\fR";
        page += '\n' + roff(korean ? entry.helpKorean : entry.helpEnglish) + '\n';
    }
    page += ".SH " + say("필기하는 동안의 키", "KEYS WHILE WRITING") + "\n";
    for (const WritingKey& key : writingKeys())
        page += ".TP\n.B " + roff(QString::fromUtf8(key.keys)) + '\n'
            + roff(korean ? QString::fromUtf8(key.korean) : QString(key.english)) + '\n';
    page += ".SH " + say("옵션", "OPTIONS") + "\n.TP\n.BR \\-h \", \" \\-\\-help\n"
        + roff(say("도움말을 보여 줘요.", "Print the actions and exit.")) + "\n.TP\n.BR \\-V \", \" \\-\\-version\n"
        + roff(say("판 번호를 보여 줘요.", "Print the version and exit.")) + "\n";
    page += ".SH " + say("끝 상태", "EXIT STATUS") + "\n"
        + roff(say("명령은 동작의 결과를 알게 되면 끝나요. 동작을 했거나 할 일이 없었거나 사용자가 취소했으면 "
                   "(capture에서 Esc) 0, 동작이 거절되거나 실패하면 1 (이유는 표준 오류로), 명령줄이 잘못되면 "
                   "2예요.",
            "Each command ends once its action's outcome is known. 0 when the action was done, when there was "
            "nothing to do, or when the user cancelled it (Esc during capture); 1 when it was refused or failed "
            "(the reason goes to standard error); 2 when the command line is wrong."))
        + "\n";
    page += ".SH " + say("파일", "FILES") + "\n.TP\n.I ~/Pictures/Quillmere\n"
        + roff(say("저장한 페이지와 캡처", "saved pages and area captures")) + "\n.TP\n.I ~/Videos/Quillmere\n"
        + roff(say("녹화한 동영상", "recordings")) + "\n.TP\n.I ~/.config/Quillmere/Quillmere.conf\n"
        + roff(say("설정", "settings")) + "\n";
    return page;
}

QString bashCompletion()
{
    QString script = "# bash completion for quillmere\n_quillmere()\n{\n"
                     "    local cur=${COMP_WORDS[COMP_CWORD]}\n"
                     "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                     "        COMPREPLY=($(compgen -W "
        + singleQuoted(actionNames().join(' ') + " --help --version")
        + " -- \"$cur\"))\n"
          "        compopt -o default 2>/dev/null\n"
          "        return\n"
          "    fi\n"
          "    case ${COMP_WORDS[1]} in\n";
    for (const CommandActionInfo& entry : commandActions()) {
        if (!entry.options.isEmpty() || !entry.choices.isEmpty())
            script += "    " + entry.name + ") COMPREPLY=($(compgen -W "
                + singleQuoted((entry.options + entry.choices).join(' ')) + " -- \"$cur\")) ;;\n";
        else if (entry.takesFiles)
            script += "    " + entry.name + ") COMPREPLY=(); compopt -o default 2>/dev/null ;;\n";
    }
    script += "    *) COMPREPLY=() ;;\n    esac\n}\ncomplete -F _quillmere quillmere\n";
    return script;
}

QString zshCompletion()
{
    QString script = "#compdef quillmere\n\n_quillmere() {\n    local -a actions\n    actions=(\n";
    for (const CommandActionInfo& entry : commandActions())
        script += "        " + singleQuoted(entry.name + ':' + QString(entry.helpEnglish).replace(':', "\\:")) + '\n';
    script += "    )\n    if (( CURRENT == 2 )); then\n"
              "        _describe 'action' actions\n"
              "        _arguments '(- *)--help[print the actions]' '(- *)--version[print the version]'\n"
              "        _files\n        return\n    fi\n    case $words[2] in\n";
    for (const CommandActionInfo& entry : commandActions()) {
        if (!entry.options.isEmpty())
            script += "    " + entry.name + ") _values -w option " + entry.options.join(' ') + " ;;\n";
        else if (!entry.choices.isEmpty())
            script += "    " + entry.name + ") _values " + singleQuoted(entry.value) + ' ' + entry.choices.join(' ')
                + " ;;\n";
        else if (entry.takesFiles)
            script += "    " + entry.name + ") _files ;;\n";
    }
    script += "    esac\n}\n\n_quillmere \"$@\"\n";
    return script;
}

QString fishCompletion()
{
    QString script = "# fish completion for quillmere\n"
                     "complete -c quillmere -l help -s h -d 'print the actions'\n"
                     "complete -c quillmere -l version -s V -d 'print the version'\n";
    const QString noAction = "not __fish_seen_subcommand_from " + actionNames().join(' ');
    for (const CommandActionInfo& entry : commandActions()) {
        script += "complete -c quillmere -n " + singleQuoted(noAction) + " -a " + entry.name + " -d "
            + singleQuoted(entry.helpEnglish) + '\n';
        for (const QString& option : entry.options)
            script += "complete -c quillmere -f -n " + singleQuoted("__fish_seen_subcommand_from " + entry.name)
                + " -l " + QString(option).remove(0, 2) + '\n';
        if (!entry.choices.isEmpty())
            script += "complete -c quillmere -f -n " + singleQuoted("__fish_seen_subcommand_from " + entry.name)
                + " -a " + singleQuoted(entry.choices.join(' ')) + '\n';
    }
    return script;
}

} // namespace CommandDocs
