// The window and OpenSSH's sshd, for window tests over SFTP: the server started, and a home
// folder of the test's own, so that the known hosts file the window reads and writes is
// the test's.
#pragma once

#include "ServerWindowTest.h"
#include "SshServers.h"

#include <QTemporaryDir>

class SshWindowTest : public ::testing::Test, public PaneFixture {
protected:
    void SetUp() override {
        server = StartSshd();
        if (!server.ok()) SERVER_REQUIRED(server.failure);
        oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
    }
    void TearDown() override {
        if (!oldHome.isNull()) qputenv("HOME", oldHome);
    }

    SshServer server;
    QTemporaryDir home;
    QByteArray oldHome;
};
