// The quick-connect bar "Quickpanel": host, user, password, port and the encryption
// choice, the connect button and "Export to Site Manager". Enter in any field connects, as the
// button does.
#pragma once

#include "FtpEncryption.h"

#include <QWidget>

class QComboBox;
class QCompleter;
class QLineEdit;
class QStringListModel;
class QToolButton;

class QuickConnectBar : public QWidget {
    Q_OBJECT
public:
    explicit QuickConnectBar(QWidget* parent = nullptr);

    QString host() const;
    QString user() const;
    QString password() const;
    QString port() const;
    int tlsMode() const; // TFtpTlsMode
    void setTlsMode(int mode);

    // The fields as they were last used. The password stays as it is beside the anonymous
    // user; for any other it is cleared, to be typed again.
    void setValues(const QString& host, const QString& port, const QString& user, int tlsMode);
    // The servers offered by the host field as it is typed in or opened with the Down
    // key, the newest first; choosing one fills its port and user name too.
    struct Server {
        QString host, port, user;
        int tlsMode = FtpEncryption::kDefault;
    };
    void setRecent(const QList<Server>& servers);
    QStringList recentHosts() const;
    // Fills the fields from the recent server of that host.
    void chooseRecent(const QString& host);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void connectRequested();
    void exportRequested();

private:
    QLineEdit *m_host = nullptr, *m_user = nullptr, *m_pass = nullptr, *m_port = nullptr;
    QComboBox* m_encryption = nullptr;
    int m_shownMode = FtpEncryption::kDefault; // the choice the port was last fitted to
    QToolButton *m_connect = nullptr, *m_export = nullptr;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_recentModel = nullptr;
    QList<Server> m_recent;
};
