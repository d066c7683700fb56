#pragma once
// One Quillmere per user: a later start hands its command (none, or the
// action typed after `quillmere`) to the running program, prints the answer
// and ends.
//
// The socket lives in a folder only this user can enter: "Quillmere" in the
// runtime folder, or in the cache folder without one, made with mode 0700
// and checked to be a real folder of this user. Both ends check the other's
// user id (SO_PEERCRED) before anything is handed over. A connection carries
// one line of at most 64 KiB each way: the command, then the answer.

#include "app/Command.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

// What a start learns by handing its command to the running program.
struct Handover {
    enum class Outcome {
        answered, // a running Quillmere of this user answered (or was reached and fell silent)
        nobodyListens, // this start is the first
        cannotCheck, // the socket cannot be used safely; `problem` says why
    };
    Outcome outcome = Outcome::nobodyListens;
    CommandAnswer answer;
    QString problem;
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxLineBytes = 64 * 1024;
    // How long a start waits to connect and for the answer.
    static constexpr int connectTimeoutMs = 1000;
    static constexpr int answerTimeoutMs = 10000;

    // `socketPath` defaults to defaultSocketPath(); its folder must be this
    // user's own, with no access for anyone else.
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `command` to a running Quillmere of this user and waits for its
    // answer. Blocking; needs no event loop and may run on any thread.
    [[nodiscard]] Handover send(const Command& command) const;

    // Listens for later starts (after send() found nobody). A failure is said
    // on stderr: later starts then run a program of their own.
    void listen();
    [[nodiscard]] bool listening() const;

    // <runtime or cache folder>/Quillmere/quillmere.socket, with the folder
    // made and checked; empty, with `why` filled in, when that fails.
    [[nodiscard]] static QString defaultSocketPath(QString* why = nullptr);

    // Called on the main thread for each command of a later start; its answer
    // goes back to that start. A line that is no command is answered with an
    // error without calling it.
    std::function<CommandAnswer(const Command&)> onCommand;

private:
    void serve(QLocalSocket* client);
    [[nodiscard]] CommandAnswer answer(const QByteArray& line) const;

    QString m_socketPath;
    QString m_problem;
    std::unique_ptr<QLocalServer> m_server;
};
