#pragma once
// One Quillmere per user session: a second start hands over to the running
// program (which shows its toolbar, as when it is opened again) and ends.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath` defaults to quillmere.socket in the user's runtime folder.
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it then listens for later starts.
    // False when another instance answered and was told to reopen.
    bool claim();

    // Called on the main thread when a later start asks this one to reopen.
    std::function<void()> onReopen;

private:
    QString m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
};
