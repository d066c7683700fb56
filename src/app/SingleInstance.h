#pragma once
// One Quillmere per user: a second start hands over to the running program
// (which shows its toolbar, as when it is opened again) and ends.
//
// The socket lives in a folder only this user can enter: "Quillmere" in the
// runtime folder, or in the cache folder without one, made with mode 0700
// and checked to be a real folder of this user. Both ends check the other's
// user id (SO_PEERCRED) before anything is handed over, and a connection
// carries one line of at most 64 KiB.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxLineBytes = 64 * 1024;

    // `socketPath` defaults to defaultSocketPath(); its folder must be this
    // user's own, with no access for anyone else.
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is to run: it is the first (and then listens for
    // later starts), or the check could not be made, which is said on stderr.
    // False when a running Quillmere of this user answered and was told to reopen.
    bool claim();

    // <runtime or cache folder>/Quillmere/quillmere.socket, with the folder
    // made and checked; empty, with `why` filled in, when that fails.
    [[nodiscard]] static QString defaultSocketPath(QString* why = nullptr);

    // Called on the main thread when a later start asks this one to reopen.
    std::function<void()> onReopen;

private:
    void serve(QLocalSocket* client);
    void handle(const QByteArray& line);

    QString m_socketPath;
    QString m_problem;
    std::unique_ptr<QLocalServer> m_server;
};
