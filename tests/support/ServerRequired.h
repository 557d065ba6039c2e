// The rule for a test whose server cannot start: under CI (CI=true) it fails, for green
// must mean tested; elsewhere (a developer's machine without root, say) it is skipped,
// and says so.
#pragma once

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <iostream>

inline bool UnderCi() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

#define SERVER_REQUIRED(failure)                                                              \
    do {                                                                                      \
        if (UnderCi()) FAIL() << "the server did not start: " << QString(failure).toStdString(); \
        GTEST_SKIP() << "the server did not start: " << QString(failure).toStdString();       \
    } while (0)

// The same rule for one server of several a test goes through: under CI the test fails
// and goes on with the next; elsewhere the skip is said on stderr.
#define SERVER_MISSING(failure)                                                               \
    do {                                                                                      \
        if (UnderCi())                                                                        \
            ADD_FAILURE() << "the server did not start: " << QString(failure).toStdString();  \
        else                                                                                  \
            std::cerr << "[  SKIPPED ] the server did not start: "                           \
                      << QString(failure).toStdString() << std::endl;                        \
    } while (0)
