// FTP over TLS in the window: the questions about a certificate that cannot be verified
// and about a server without TLS, what the window says about the session's protection,
// and the queue's transfers over TLS.
#include "AppPaths.h"
#include "FakeFtpServer.h"
#include "Ftpcli.h"
#include "ServerWindowTest.h"
#include "TlsServers.h"
#include "TrustStore.h"
#include "WorkerPanelWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTcpServer>
#include <QTextEdit>

namespace {

class TlsWindowTest : public ::testing::Test, public PaneFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(pki.failure().isEmpty()) << pki.failure().toStdString();
        // Each test starts with nothing trusted.
        QFile::remove(trustFile());
    }
    static QString trustFile() { return AppPaths::programDir() + TrustStore::kFileName; }
    void connectTo(quint16 port, const QString& encryption, const QString& user = "tester",
                   const QString& password = "tester-pw") {
        typeQuickConnect(w.get(), QStringLiteral("127.0.0.1"), user, password,
                         QString::number(port));
        control<QComboBox>(w.get(), "quickencryption")->setCurrentText(encryption);
        control<QToolButton>(w.get(), "quick_connect")->click();
    }
    void connectTo(const RealFtpServer& server, const QString& encryption) {
        connectTo(server.port, encryption, server.user, server.password);
    }
    // Runs action on the question box of that name once it opens. The connection waits
    // for the answer in a loop of its own, so the action comes from a timer inside it.
    // The returned flag turns true once the action ran.
    std::shared_ptr<bool> whenAsked(const char* name, std::function<void(QMessageBox*)> action) {
        auto done = std::make_shared<bool>(false);
        auto* poll = new QTimer(w.get());
        poll->setInterval(20);
        const QString wanted = QLatin1String(name);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, wanted, action, done] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (!box || !box->isVisible() || box->objectName() != wanted) continue;
                poll->stop();
                poll->deleteLater();
                action(box);
                *done = true;
                return;
            }
        });
        poll->start();
        return done;
    }
    static void answer(QMessageBox* box, const char* button, const char* always = nullptr) {
        if (always) box->findChild<QCheckBox*>(QLatin1String(always))->setChecked(true);
        box->findChild<QPushButton*>(QLatin1String(button))->click();
    }
    bool browsing() {
        return waitFor(
            [&] {
                return w->Navigation()->IsIdle() && remoteList()->isEnabled() &&
                       remoteList()->topLevelItemCount() > 0;
            },
            20000);
    }
    QString log() const { return control<QTextEdit>(w.get(), "ftplog")->toPlainText(); }
    int protection() const {
        return control<QLabel>(w.get(), "tls_lock")->property("protection").toInt();
    }
    void disconnect() {
        act("Disconnect1")->trigger();
        waitFor([&] { return !w->Navigation()->IsConnected(); }, 5000);
    }

    TestPki pki;
    TestCertificate cert = pki.Issue("localhost", {"DNS:localhost", "IP:127.0.0.1"});
};

const QString kRequire = QStringLiteral("Require explicit FTP over TLS");
// Big enough that the worker's panel is seen while the file is under way.
constexpr int kBig = 48 << 20;
const QString kIfAvailable = QStringLiteral("Use explicit FTP over TLS if available");
const QString kImplicit = QStringLiteral("Require implicit FTP over TLS");

// What a question box showed when it was answered.
struct Shown {
    QString title, text, details, log;
};

TEST_F(TlsWindowTest, AnUnverifiedCertificateIsAskedAboutBeforeTheLoginAndThenTrustedForGood) {
    RealFtpServer server = StartVsftpdTls(cert);
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    writeFile(server.root + "/tls.bin", pattern(kBig, 61));
    Shown shown;
    auto asked = whenAsked("certificate_question", [&](QMessageBox* box) {
        shown = {box->windowTitle(), box->text(), box->informativeText(), log()};
        answer(box, "trust_connect", "always_trust");
    });
    connectTo(server, kRequire);
    ASSERT_TRUE(browsing()) << log().toStdString();
    ASSERT_TRUE(*asked);
    // Nothing of the login had gone out while the user decided.
    EXPECT_TRUE(shown.log.contains("> AUTH TLS")) << shown.log.toStdString();
    EXPECT_FALSE(shown.log.contains("> USER")) << shown.log.toStdString();
    EXPECT_EQ(shown.title, QStringLiteral("Unverified Certificate"));
    EXPECT_TRUE(shown.text.contains("127.0.0.1:" + QString::number(server.port)))
        << shown.text.toStdString();
    EXPECT_TRUE(shown.details.contains(Tls::FingerprintText(cert.sha256)))
        << shown.details.toStdString();
    EXPECT_TRUE(shown.details.contains("1Quillon Test Authority")) << shown.details.toStdString();
    EXPECT_EQ(protection(), int(SessionControls::Protection::Encrypted));
    EXPECT_TRUE(log().contains(QRegularExpression("TLSv1\\.[23], "))) << log().toStdString();
    EXPECT_TRUE(log().contains("trusted by the user")) << log().toStdString();
    EXPECT_TRUE(readFile(trustFile()).contains(cert.sha256.toHex()));

    // The queue's worker takes the certificate without asking, and its panel says the
    // data connection is protected while the file is under way.
    QTemporaryDir local;
    pane()->GoTo(local.path());
    ASSERT_TRUE(waitFor([&] { return QDir(pane()->CurrentFolder()) == QDir(local.path()); }));
    selectRemote({"tls.bin"});
    const int dataTlsBefore = TCustomFtpCli::AllDataTlsCount();
    act("Download_Button")->trigger();
    QSet<QString> shownProtection;
    auto* area = control<QScrollArea>(w.get(), "thread_window");
    ASSERT_TRUE(waitFor(
        [&] {
            for (auto* panel : area->findChildren<WorkerPanelWidget*>()) {
                const QString label = panel->findChild<QLabel*>("data_protection_label")->text();
                if (!label.isEmpty()) shownProtection.insert(label);
            }
            return QFileInfo(local.path() + "/tls.bin").size() == kBig && top(0) &&
                   top(0)->state() == DownloadDone;
        },
        30000))
        << log().toStdString();
    EXPECT_EQ(readFile(local.path() + "/tls.bin"), pattern(kBig, 61));
    EXPECT_EQ(queue_manager::GetField(top(0), "tls"), QByteArray("explicit"));
    EXPECT_GT(TCustomFtpCli::AllDataTlsCount(), dataTlsBefore);
    EXPECT_EQ(shownProtection, QSet<QString>{"TLS"});

    // Trusted for good: the next connection asks nothing.
    disconnect();
    EXPECT_EQ(protection(), int(SessionControls::Protection::None));
    asked =
        whenAsked("certificate_question", [](QMessageBox* box) { answer(box, "trust_cancel"); });
    connectTo(server, kRequire);
    ASSERT_TRUE(browsing()) << log().toStdString();
    EXPECT_FALSE(*asked);
}

TEST_F(TlsWindowTest, ACertificateThatChangedOrExpiredIsRefusedUnlessTheUserTakesIt) {
    // The authority is not known either: the question names every fault, the age too.
    const TestCertificate expired = pki.Issue("localhost", {"DNS:localhost", "IP:127.0.0.1"}, -1);
    RealFtpServer server = StartVsftpdTls(expired, FtpsKind::Implicit);
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    writeFile(server.root + "/e.txt", "e");
    // Another certificate was trusted for this server before.
    {
        TrustStore store(trustFile());
        ASSERT_TRUE(store.Trust("127.0.0.1", server.port, cert.sha256));
    }
    Shown shown;
    auto asked = whenAsked("certificate_question", [&](QMessageBox* box) {
        shown = {box->windowTitle(), box->text(), box->informativeText(), log()};
        answer(box, "trust_cancel");
    });
    connectTo(server, kImplicit);
    ASSERT_TRUE(waitFor([&] { return *asked && !w->Navigation()->IsConnected(); }, 15000))
        << log().toStdString();
    spinFor(300);
    // The user's own Cancel: no error box; the status bar says why.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const QString message = control<QLabel>(w.get(), "status_left")->text();
    EXPECT_EQ(shown.title, QStringLiteral("Certificate Changed"));
    EXPECT_TRUE(shown.text.contains("has changed")) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains("expired")) << shown.text.toStdString();
    EXPECT_TRUE(
        shown.details.contains("Trusted before: SHA-256 " + Tls::FingerprintText(cert.sha256)))
        << shown.details.toStdString();
    EXPECT_TRUE(message.contains("certificate was not accepted")) << message.toStdString();
    EXPECT_TRUE(waitFor([&] { return !w->Navigation()->IsConnected(); }, 5000));
    // Nothing at all was sent over the refused connection.
    EXPECT_FALSE(log().contains("> ")) << log().toStdString();
    EXPECT_TRUE(readFile(trustFile()).contains(cert.sha256.toHex())); // unchanged
    EXPECT_FALSE(readFile(trustFile()).contains(expired.sha256.toHex()));

    // Asked again when the user connects again; taken for this run only.
    asked =
        whenAsked("certificate_question", [](QMessageBox* box) { answer(box, "trust_connect"); });
    connectTo(server, kImplicit);
    ASSERT_TRUE(browsing()) << log().toStdString();
    EXPECT_TRUE(*asked);
    EXPECT_FALSE(readFile(trustFile()).contains(expired.sha256.toHex()));
}

TEST_F(TlsWindowTest, PlainFtpIsUsedOnlyWhenTheUserAllowsIt) {
    RealFtpServer server = StartPyftpdlib();
    ASSERT_TRUE(server.ok()) << server.failure.toStdString();
    writeFile(server.root + "/p.txt", "p");
    Shown shown;
    auto asked = whenAsked("plain_ftp_question", [&](QMessageBox* box) {
        shown = {box->windowTitle(), box->text(), box->informativeText(), log()};
        answer(box, "plain_cancel");
    });
    connectTo(server, kIfAvailable);
    ASSERT_TRUE(waitFor([&] { return *asked && !w->Navigation()->IsConnected(); }, 15000))
        << log().toStdString();
    spinFor(300);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr); // the user's choice: no error box
    EXPECT_TRUE(shown.text.startsWith("This server does not support FTP over TLS"));
    EXPECT_TRUE(shown.log.contains("> AUTH TLS"));
    EXPECT_TRUE(waitFor([&] { return !w->Navigation()->IsConnected(); }, 5000));
    EXPECT_FALSE(log().contains("> USER")) << log().toStdString();

    asked = whenAsked("plain_ftp_question",
                      [](QMessageBox* box) { answer(box, "plain_connect", "always_plain"); });
    connectTo(server, kIfAvailable);
    ASSERT_TRUE(browsing()) << log().toStdString();
    EXPECT_TRUE(*asked);
    EXPECT_EQ(protection(), int(SessionControls::Protection::Plain));
    EXPECT_TRUE(log().contains("the session is not encrypted")) << log().toStdString();
    EXPECT_TRUE(
        readFile(trustFile()).contains("plain 127.0.0.1:" + QByteArray::number(server.port)));

    disconnect();
    asked = whenAsked("plain_ftp_question", [](QMessageBox* box) { answer(box, "plain_cancel"); });
    connectTo(server, kIfAvailable);
    ASSERT_TRUE(browsing()) << log().toStdString();
    EXPECT_FALSE(*asked);
}

// "Require": a server that refuses AUTH TLS never hears the user name.
TEST_F(TlsWindowTest, ARefusedAuthTlsEndsTheConnectionBeforeTheUserName) {
    FakeFtpServer server;
    server.replies.insert("AUTH", "500 AUTH not understood\r\n");
    connectTo(server.port().toUShort(), kRequire, "alice", "pw");
    const QString message = takeMessage(10000);
    EXPECT_TRUE(message.contains("refused FTP over TLS")) << message.toStdString();
    EXPECT_TRUE(waitFor([&] { return !w->Navigation()->IsConnected(); }, 5000));
    EXPECT_EQ(server.commands(), QStringList{"AUTH TLS"});
    EXPECT_EQ(protection(), int(SessionControls::Protection::None));
}

TEST_F(TlsWindowTest, TheEncryptionChoiceIsKeptWithTheSiteAndFitsThePort) {
    auto* combo = control<QComboBox>(w.get(), "quickencryption");
    auto* port = control<QLineEdit>(w.get(), "quickport");
    EXPECT_EQ(combo->currentText(), kIfAvailable); // the default
    port->setText("21");
    combo->setCurrentIndex(combo->findText(kImplicit));
    emit combo->activated(combo->currentIndex());
    EXPECT_EQ(port->text(), QStringLiteral("990"));
    combo->setCurrentIndex(combo->findText(kRequire));
    emit combo->activated(combo->currentIndex());
    EXPECT_EQ(port->text(), QStringLiteral("21"));
}

// A TLS port that accepts the connection and never answers: the time-out says what was
// awaited.
TEST_F(TlsWindowTest, ASilentTlsPortTimesOutWithItsReason) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    w->Settings().setInteger(Setting::InactivityTimeout, 2);
    connectTo(silent.serverPort(), kImplicit);
    ASSERT_TRUE(waitFor([&] { return silent.hasPendingConnections(); }, 5000));
    const auto status = [&] { return control<QLabel>(w.get(), "status_left")->text(); };
    ASSERT_TRUE(waitFor([&] { return status().contains("Timeout"); }, 10000))
        << status().toStdString();
    EXPECT_TRUE(status().contains("TLS handshake") && status().contains("2 s"))
        << status().toStdString();
    EXPECT_TRUE(log().contains("TLS")) << log().toStdString();
    EXPECT_FALSE(w->Navigation()->IsConnected());
}

} // namespace
