#include "ui/qt/InstanceChannel.h"

#include <QFile>
#include <QLocalSocket>
#include <QThread>

namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr int kAttempts = 20;
constexpr int kTimeoutMs = 250;

QString SocketName(const std::filesystem::path& socket) {
    return QFile::decodeName(QByteArray::fromStdString(socket.string()));
}

}  // namespace

bool AskRunningCopyToRaise(const std::filesystem::path& socket) {
    // The running copy takes its lock before it listens: give it a moment to get there.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QLocalSocket client;
        client.connectToServer(SocketName(socket));
        if (client.waitForConnected(kTimeoutMs)) {
            client.write(kRaiseRequest);
            const bool sent = client.waitForBytesWritten(kTimeoutMs);
            client.disconnectFromServer();
            return sent;
        }
        QThread::msleep(kTimeoutMs / 2);
    }
    return false;
}

bool CInstanceServer::Listen(const std::filesystem::path& socket, std::function<void()> fnRaise) {
    m_fnRaise = std::move(fnRaise);
    const QString name = SocketName(socket);
    QLocalServer::removeServer(name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(name)) {
        return false;
    }
    QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
        while (QLocalSocket* client = m_server.nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client,
                             &QLocalSocket::deleteLater);
            QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
                // Only the one request is known; anything else is dropped with the connection.
                if (client->canReadLine() && client->readLine(64) == QByteArray(kRaiseRequest) &&
                    m_fnRaise) {
                    m_fnRaise();
                }
                client->disconnectFromServer();
            });
        }
    });
    return true;
}
