// SPDX-License-Identifier: GPL-3.0-or-later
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
//
// The listening end holds out against a flood of connections of the same
// user: a client has 5 s to send its whole line, at most a few dozen clients
// are held at once, and running out of descriptors only pauses accepting.

#include "app/Command.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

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
    // How long a start waits to connect; the answer it waits for as long as
    // the action may take (answerWaitMs).
    static constexpr int connectTimeoutMs = 1000;
    // How long a client may take to send its whole line.
    static constexpr int lineTimeoutMs = 5000;
    // Clients held at once; one more is closed at once, unless its whole line
    // is already there (then the oldest client still sending makes room).
    static constexpr int maxClients = 32;
    // After running out of descriptors, accepting is tried again this much later.
    static constexpr int acceptRetryMs = 100;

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

    // Called on the main thread for each command of a later start. The answer
    // goes back to that start when `reply` is called, at once or later (once
    // the action is done); a reply after the start went away is dropped. A
    // line that is no command is answered with an error without calling it.
    using Reply = std::function<void(const CommandAnswer&)>;
    std::function<void(const Command&, Reply reply)> onCommand;

    // Connections being served now.
    [[nodiscard]] int clientCount() const { return int(m_clients.size()); }

    class Client;

private:
    void acceptClients();
    void pauseAccepting();
    void serve(int fd);
    void handle(Client& client, const QByteArray& line);
    void forget(Client* client);
    // The client that has been sending its line the longest; null when none is.
    [[nodiscard]] Client* oldestSending() const;

    QString m_socketPath;
    QString m_problem;
    int m_listener = -1;
    dev_t m_socketDevice = 0; // the socket file this program made, removed at the end
    ino_t m_socketInode = 0;
    std::unique_ptr<QSocketNotifier> m_incoming;
    QTimer m_acceptRetry;
    std::vector<Client*> m_clients; // oldest first; each a child of this object
};
