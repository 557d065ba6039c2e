// The command line of quillon-cli: its commands, options and usage texts. Reading it
// touches nothing; what it asks for is carried out by the command runner.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

enum class OnExists { Fail, Overwrite, Skip, Resume, Rename };

struct CliOptions {
    QString command;      // "ls", "get", "put", "rm", "mkdir", "mv", "chmod", "quote", "sync"
    QStringList operands; // what follows the command, options taken out

    int jobs = 3;
    bool passive = true;
    bool passiveGiven = false; // --passive or --active: a site's own choice is overruled
    QString charset;           // --charset; "" for a site's own, else UTF-8
    QString socksType;         // "Socks4", "Socks4A" or "Socks5"; "" for none
    QString socksHost, socksPort, socksUser, socksPassword;
    QString proxyHost, proxyPort; // the "Proxy" connection type
    OnExists onExists = OnExists::Fail;
    int retries = 3;
    qint64 limitRate = 0; // bytes a second; 0: no limit
    int ranges = 1;       // a big download split into this many ranges at once
    int timeout = 30;
    // "none", "try" or "require"; "" when not given: a site's own choice, else "try".
    QString tls;
    QString caFile;
    QByteArray fingerprint; // SHA-256, 32 bytes
    bool insecure = false;
    bool noVerify = false; // --no-verify: no checksums asked of the server
    bool tlsMax12 = false; // --tls-max 1.2
    QString passwordFile;
    QString site;
    bool quiet = false, verbose = false, json = false, raw = false, recursive = false;
    // sync: "up", "down" or "both" ("" for up), and its choices.
    QString direction;
    bool deleteGone = false, dryRun = false, hidden = false, watch = false, checksum = false;
    QStringList exclude;
};

struct ParsedCommandLine {
    CliOptions options;
    // Set when the command line asks for help: the text to print on stdout, exit 0.
    std::optional<QString> help;
    // Set when it cannot be carried out: the reason, for stderr with the usage, exit 2.
    QString error;
};

// arguments without the program name.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

// The whole usage text, and the usage of one command.
QString UsageText();
QString CommandUsage(const QString& command);
// The answer to --on-exists as the existing-file decisions name it ("overwrite",
// "skip", "transfer_rest", "rename", or "fail").
QString DecisionOf(OnExists choice);

// A rate as --limit-rate takes it: bytes a second, "K", "M" or "G" after the number for
// KiB, MiB or GiB ("2.5M"); at least 1 KiB. False for anything else.
bool RateFromText(const QString& text, qint64* bytesPerSecond);

namespace CliExit {
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kNoLogin = 3;
constexpr int kInterrupted = 130;
} // namespace CliExit
