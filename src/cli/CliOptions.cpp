/*
 * Parses quillon-cli's arguments into CliOptions and builds its help texts. ParseCommandLine walks
 * the arguments once: the first plain word must be a key of the commands() table, and later plain
 * words become operands. Each option is matched by name and checked at once, and the walk stops at
 * the first error. After the walk come the checks on option combinations and operand counts, the
 * counts coming from operandRange. UsageText and CommandUsage assemble help from the same table
 * together with kOrder, kOptions and kTail. RateFromText and DecisionOf convert the --limit-rate
 * and --on-exists values.
 */
#include "CliOptions.h"

#include "RemoteSite.h"

#include "TlsContext.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// The synopsis appears both in the full usage list and in a command's own help; the description
// appears only in the command's own help.
struct CommandInfo {
    const char* synopsis;
    const char* what;
};

// Built once, on first call, as a function-local static. Its keys are exactly the words
// ParseCommandLine accepts as commands.
const QHash<QString, CommandInfo>& commands() {
    static const QHash<QString, CommandInfo> table = {
        {QStringLiteral("ls"),
         {"ls URL", "List a folder, one entry a line: TYPE SIZE YYYY-MM-DDTHH:MM NAME\n"
                    "(TYPE d, - or l; SIZE in bytes or \"-\"). --raw prints the server's\n"
                    "listing as sent; --json prints it as JSON."}},
        {QStringLiteral("get"),
         {"get URL [LOCAL]", "Download a file, or a folder with everything in it, into the\n"
                             "local folder LOCAL (default: the current folder)."}},
        {QStringLiteral("put"),
         {"put LOCAL... URL", "Upload files or folders (with everything in them) into the\n"
                              "remote folder URL."}},
        {QStringLiteral("rm"),
         {"rm [-r] URL", "Delete a file, or with -r a folder with everything in it."}},
        {QStringLiteral("mkdir"), {"mkdir URL", "Create a folder."}},
        {QStringLiteral("mv"),
         {"mv URL NEWPATH", "Rename or move on the server; NEWPATH is read as URL's path is."}},
        {QStringLiteral("chmod"),
         {"chmod MODE URL", "Change the permissions with SITE CHMOD; MODE is octal (644)."}},
        {QStringLiteral("import"),
         {"import FILE", "Add the sites of another client's site file to the site manager:\n"
                         "FileZilla's sitemanager.xml, WinSCP's WinSCP.ini or lftp's\n"
                         "bookmarks, under a folder \"Imported from ...\". Passwords go to\n"
                         "the desktop's keyring (without one they are left out). Prints\n"
                         "what was imported and what was left out, and why."}},
        {QStringLiteral("quote"),
         {"quote URL COMMAND...", "Send each COMMAND after the login and print its reply."}},
        {QStringLiteral("sync"),
         {"sync [--direction up|down|both] [--delete] [--dry-run] [--checksum]\n"
          "       [--exclude PATTERN]... [--hidden] [--watch] LOCAL URL",
          "Bring the local folder LOCAL and the remote folder URL into step (with --site:\n"
          "the site's local and remote folders, or LOCAL and a path below the site's\n"
          "folder). up (the default) sends what is new or newer here, down fetches what\n"
          "is new or newer on the server, both copies each side's changes since the\n"
          "last run; a file newer on the side it would replace, or changed on both\n"
          "sides, is a conflict, left for you to decide. --delete also deletes what is\n"
          "gone from the other side (local files go to the trash), and nothing at all\n"
          "when a server folder could not be read. --exclude leaves out names (or paths)\n"
          "matching a pattern (*.tmp, .git); --hidden compares names starting with \".\".\n"
          "--checksum compares files of the same size by the server's checksum of them\n"
          "(where it offers one) instead of by their times.\n"
          "--dry-run prints the plan, one action a line (--json: as JSON), and changes\n"
          "nothing. --watch then keeps watching LOCAL and uploads what changes, until\n"
          "interrupted."}},
    };
    return table;
}

// Fixes the order of the command list in UsageText, since QHash iteration order is unspecified.
// Every name listed here must also be a key of commands().
const char* const kOrder[] = {"ls", "get",   "put",   "rm",   "mkdir",
                              "mv", "chmod", "quote", "sync", "import"};

// Shared verbatim by the full usage text and each command's own help.
const char* const kOptions =
    "Options:\n"
    "  -j, --jobs N           transfers at once (default 3)\n"
    "      --passive          passive data connections (the default)\n"
    "      --active           active data connections (PORT, or EPRT on IPv6)\n"
    "                         (a --site's own choice when neither is given)\n"
    "      --charset NAME     the character set of the server's file names, for a\n"
    "                         server without UTF-8 (ISO-8859-1, windows-1251, ...;\n"
    "                         default UTF-8, or a --site's own)\n"
    "      --socks4 HOST:PORT, --socks4a HOST:PORT, --socks5 HOST:PORT\n"
    "                         connect through a SOCKS server\n"
    "      --socks-user USER, --socks-password PASSWORD\n"
    "                         the SOCKS 5 login\n"
    "      --ftp-proxy HOST:PORT\n"
    "                         connect through an FTP proxy (user@host login)\n"
    "      --on-exists overwrite|skip|resume|rename|fail\n"
    "                         when the target file exists (default fail)\n"
    "      --retries N        attempts per file (default 3)\n"
    "      --limit-rate RATE  the most bytes a second all downloads together, and all\n"
    "                         uploads together, may take (100K, 2.5M, 1G)\n"
    "      --ranges N         a download of 32 MiB or more comes in N ranges at once, on\n"
    "                         connections -j leaves idle (default 1: never split)\n"
    "      --timeout S        seconds without an answer before giving up (default 30)\n"
    "      --tls none|try|require\n"
    "                         FTP over TLS: never, when the server offers it (the\n"
    "                         default, or a --site's own choice; a warning when it\n"
    "                         does not), or required\n"
    "      --ca FILE          trust the certificates of FILE instead of the system's\n"
    "      --fingerprint SHA256\n"
    "                         take the server's certificate, or the SSH server's host\n"
    "                         key, that has this SHA-256 fingerprint (64 hex digits,\n"
    "                         colons allowed, or \"SHA256:\" and base64 as ssh-keygen -l\n"
    "                         prints it)\n"
    "      --insecure         take any certificate (a warning says so)\n"
    "      --no-verify        do not compare transferred files with the server's\n"
    "                         checksums (sizes are still checked)\n"
    "      --tls-max 1.2|1.3  the newest TLS version to use (default 1.3)\n"
    "      --password-file FILE\n"
    "                         read the password from the first line of FILE\n"
    "                         (or set QUILLON_PASSWORD)\n"
    "      --site NAME        host, login and folders of a saved site of the site\n"
    "                         manager; paths are then relative to its remote folder\n"
    "  -q, --quiet            no progress and no messages but errors\n"
    "  -v, --verbose          print the FTP dialogue on stderr (passwords masked)\n"
    "      --json             machine-readable listing and final report\n"
    "      --raw              ls: the listing as the server sent it\n"
    "  -r                     rm: delete a folder with everything in it\n"
    "      --direction up|down|both, --delete, --dry-run, --checksum, --exclude PATTERN,\n"
    "      --hidden, --watch  sync: see \"sync --help\"\n"
    "  -h, --help             this text; COMMAND --help for one command\n";

// Shared verbatim by the full usage text and each command's own help, printed after kOptions.
const char* const kTail =
    "\n"
    "URL: ftp://[user[:password]@]host[:port]/path, percent-encoded; an IPv6 address\n"
    "in brackets; ftps:// for implicit TLS (port 990). The path is relative to the folder the "
    "login lands in; %2F at its\n"
    "start makes it absolute (ftp://host/%2Fsrv/x). No user means anonymous.\n"
    "\n"
    "Exit status: 0 all done, 1 something failed, 2 usage error, 3 could not connect\n"
    "or log in (a refused certificate too), 130 interrupted.\n";

// Splits at the last colon so that a bracketed IPv6 host keeps its colons: "[::1]:1080" gives host
// "::1" and port "1080". Text without a colon, or starting with one, is rejected. The port must be
// 1..65535 and is rewritten from the integer, so "01080" is stored as "1080". Nothing is written
// to host or port on failure.
bool hostPort(const QString& text, QString* host, QString* port) {
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0) return false;
    QString h = text.left(colon);
    if (h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
    bool ok = false;
    const int p = text.mid(colon + 1).toInt(&ok);
    if (!ok || p < 1 || p > 65535 || h.isEmpty()) return false;
    *host = h;
    *port = QString::number(p);
    return true;
}

// How many operands the command takes: [minimum, maximum], -1 for no maximum.
} // namespace

// Accepts digits with an optional decimal part and one optional unit letter, in either case, with
// 1024-based units. For example, "2.5M" is 2.5*1048576 = 2621440 bytes a second. Any fraction left
// is cut off by the cast. bytesPerSecond is untouched on failure.
bool RateFromText(const QString& text, qint64* bytesPerSecond) {
    static const QRegularExpression form(QStringLiteral("^(\\d+(?:\\.\\d+)?)([kKmMgG]?)$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return false;
    const QString unit = m.captured(2).toUpper();
    const double scale = unit == u"K"   ? 1024.0
                         : unit == u"M" ? 1048576.0
                         : unit == u"G" ? 1073741824.0
                                        : 1.0;
    const double rate = m.captured(1).toDouble() * scale;
    // Values below 1024 are rejected, so "1000" fails while "1K" passes; values above 1e15 are
    // rejected too.
    if (rate < 1024 || rate > 1e15) return false;
    *bytesPerSecond = qint64(rate);
    return true;
}

namespace {

// Without a site, ls needs exactly one URL; with one it takes zero or one path. quote needs the
// URL plus at least one command, so at least 2 operands without a site and 1 with one. sync needs
// LOCAL and URL without a site, and takes zero to two operands with one.
std::pair<int, int> operandRange(const QString& command, bool site) {
    // With --site a path relative to the site's folder stands where a URL stands, and
    // may be left out where the site's folder itself is meant.
    const int url = site ? 0 : 1;
    if (command == QLatin1String("ls")) return {url, 1};
    if (command == QLatin1String("get")) return {1, 2};
    if (command == QLatin1String("put")) return {2, -1};
    if (command == QLatin1String("rm") || command == QLatin1String("mkdir")) return {1, 1};
    if (command == QLatin1String("mv") || command == QLatin1String("chmod")) return {2, 2};
    if (command == QLatin1String("quote")) return {url + 1, -1};
    if (command == QLatin1String("sync")) return {site ? 0 : 2, 2};
    if (command == QLatin1String("import")) return {1, 1};
    return {0, 0};
}

} // namespace

// One synopsis line for each command in kOrder, then the shared option and URL texts.
QString UsageText() {
    QString text = QStringLiteral("Usage: quillon-cli [options] COMMAND ...\n\nCommands:\n");
    for (const char* name : kOrder) {
        const CommandInfo& c = commands().value(QLatin1String(name));
        text += QStringLiteral("  %1\n").arg(QLatin1String(c.synopsis));
    }
    return text + u'\n' + QLatin1String(kOptions) + QLatin1String(kTail);
}

// An unknown command falls back to the full usage.
QString CommandUsage(const QString& command) {
    const auto it = commands().constFind(command);
    if (it == commands().constEnd()) return UsageText();
    return QStringLiteral("Usage: quillon-cli [options] %1\n\n%2\n\n")
               .arg(QLatin1String(it->synopsis), QLatin1String(it->what)) +
           QLatin1String(kOptions) + QLatin1String(kTail);
}

// Maps the parsed choice to the decision name the rest of the program uses. Fail breaks out to the
// final return, which also covers any value outside the enumeration.
QString DecisionOf(OnExists choice) {
    switch (choice) {
    case OnExists::Overwrite:
        return QStringLiteral("overwrite");
    case OnExists::Skip:
        return QStringLiteral("skip");
    case OnExists::Resume:
        // Not the window's "Transfer Rest": a download resumes only a part this program
        // wrote of the same file, and fetches anything else whole.
        return QStringLiteral("resume_checked");
    case OnExists::Rename:
        return QStringLiteral("rename");
    case OnExists::Fail:
        break;
    }
    return QStringLiteral("fail");
}

// Returns at the first error with error set. Options read before that point stay filled in, and
// main uses the command, if one was found, to choose which usage text follows the message.
ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    ParsedCommandLine parsed;
    CliOptions& o = parsed.options;
    bool wantHelp = false;
    bool optionsEnded = false;
    // Each error path returns a copy of parsed that carries the message.
    auto failed = [&parsed](const QString& why) {
        parsed.error = why;
        return parsed;
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        // quote's commands are taken as they stand once its address is given.
        const bool verbatim =
            o.command == QLatin1String("quote") && o.operands.size() >= (o.site.isEmpty() ? 1 : 0);
        // A lone "-" is treated as a word, not as an option.
        if (optionsEnded || verbatim || !arg.startsWith(u'-') || arg == QLatin1String("-")) {
            if (o.command.isEmpty()) {
                // Options may come before the command; the first plain word decides the command
                // and must be in the table.
                if (!commands().contains(arg))
                    return failed(QStringLiteral("Unknown command \"%1\"").arg(arg));
                o.command = arg;
            } else {
                o.operands.append(arg);
            }
            continue;
        }
        // After "--", every argument is treated as the command or an operand, even one starting
        // with "-".
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // "--name=value" or "--name value"; "-jN" or "-j N".
        QString name = arg, inlineValue;
        bool hasInline = false;
        // Only long options with "=" and -j take an inline value: "--jobs=5" gives "--jobs" with
        // "5", and "-j5" gives "-j" with "5". Grouped short options such as "-qv" are not split
        // and end as an unknown option.
        if (arg.startsWith(QLatin1String("--")) && arg.contains(u'=')) {
            name = arg.left(arg.indexOf(u'='));
            inlineValue = arg.mid(arg.indexOf(u'=') + 1);
            hasInline = true;
        } else if (arg.startsWith(QLatin1String("-j")) && arg.size() > 2) {
            name = QStringLiteral("-j");
            inlineValue = arg.mid(2);
            hasInline = true;
        }
        bool missing = false;
        // Returns the inline value, or consumes the next argument by advancing i, even when that
        // argument starts with "-", so "--site -q" names a site "-q". At the end of the arguments
        // it sets missing and returns an empty string, which is reported after the dispatch.
        auto value = [&]() -> QString {
            if (hasInline) return inlineValue;
            if (i + 1 >= arguments.size()) {
                missing = true;
                return QString();
            }
            return arguments[++i];
        };
        // A missing value also makes this return false, so "-j" at the end reports the range
        // message of -j rather than "needs a value".
        auto number = [&](int minimum, int* into) {
            const QString text = value();
            if (missing) return false;
            bool ok = false;
            const int n = text.toInt(&ok);
            if (!ok || n < minimum) return false;
            *into = n;
            return true;
        };

        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            wantHelp = true;
        } else if (name == QLatin1String("-j") || name == QLatin1String("--jobs")) {
            // The upper bound is checked after the number is stored; on failure the result is
            // returned with the error anyway.
            if (!number(1, &o.jobs) || o.jobs > 64)
                return failed(QStringLiteral("--jobs takes a number from 1 to 64"));
        } else if (name == QLatin1String("--passive")) {
            // passiveGiven records an explicit choice, so a --site's own setting applies only when
            // neither --passive nor --active was given.
            o.passive = o.passiveGiven = true;
        } else if (name == QLatin1String("--active")) {
            o.passive = false;
            o.passiveGiven = true;
        } else if (name == QLatin1String("--charset")) {
            o.charset = value().trimmed();
            // The character set is checked only when a value was present; an absent value is
            // reported after the dispatch.
            if (!missing && (o.charset.isEmpty() || !RemoteSite::CharsetKnown(o.charset)))
                return failed(QStringLiteral("--charset takes a character set this system knows, "
                                             "such as ISO-8859-1"));
        } else if (name == QLatin1String("--socks4") || name == QLatin1String("--socks4a") ||
                   name == QLatin1String("--socks5")) {
            const QString text = value();
            if (missing || !hostPort(text, &o.socksHost, &o.socksPort))
                return failed(QStringLiteral("%1 takes HOST:PORT").arg(name));
            // Only one proxy type is kept: a later --socks option overrides the host, port and
            // type of an earlier one.
            o.socksType = name == QLatin1String("--socks4")    ? QStringLiteral("Socks4")
                          : name == QLatin1String("--socks4a") ? QStringLiteral("Socks4A")
                                                               : QStringLiteral("Socks5");
        } else if (name == QLatin1String("--socks-user")) {
            o.socksUser = value();
        } else if (name == QLatin1String("--socks-password")) {
            o.socksPassword = value();
        } else if (name == QLatin1String("--ftp-proxy")) {
            const QString text = value();
            if (missing || !hostPort(text, &o.proxyHost, &o.proxyPort))
                return failed(QStringLiteral("--ftp-proxy takes HOST:PORT"));
        } else if (name == QLatin1String("--on-exists")) {
            static const QHash<QString, OnExists> choices = {
                {QStringLiteral("overwrite"), OnExists::Overwrite},
                {QStringLiteral("skip"), OnExists::Skip},
                {QStringLiteral("resume"), OnExists::Resume},
                {QStringLiteral("rename"), OnExists::Rename},
                {QStringLiteral("fail"), OnExists::Fail}};
            const QString text = value();
            if (missing || !choices.contains(text))
                return failed(QStringLiteral("--on-exists takes overwrite, skip, resume, rename "
                                             "or fail"));
            o.onExists = choices.value(text);
        } else if (name == QLatin1String("--ranges")) {
            if (!number(1, &o.ranges) || o.ranges > 10)
                return failed(QStringLiteral("--ranges takes a number from 1 to 10"));
        } else if (name == QLatin1String("--limit-rate")) {
            const QString text = value();
            if (missing || !RateFromText(text, &o.limitRate))
                return failed(QStringLiteral("--limit-rate takes bytes a second, with K, M or G "
                                             "for KiB, MiB or GiB (at least 1K)"));
        } else if (name == QLatin1String("--retries")) {
            if (!number(1, &o.retries) || o.retries > 100)
                return failed(QStringLiteral("--retries takes a number from 1 to 100"));
        } else if (name == QLatin1String("--timeout")) {
            if (!number(1, &o.timeout) || o.timeout > 86400)
                return failed(QStringLiteral("--timeout takes a number of seconds from 1 up"));
        } else if (name == QLatin1String("--tls")) {
            o.tls = value();
            if (!missing && o.tls != QLatin1String("none") && o.tls != QLatin1String("try") &&
                o.tls != QLatin1String("require"))
                return failed(QStringLiteral("--tls takes none, try or require"));
        } else if (name == QLatin1String("--ca")) {
            o.caFile = value();
        } else if (name == QLatin1String("--fingerprint")) {
            const QString text = value();
            // ParseFingerprint's result is tried first; an OpenSSH-style value can replace it
            // below.
            o.fingerprint = Tls::ParseFingerprint(text);
            if (text.startsWith(QLatin1String("SHA256:"))) {
                // OpenSSH's form: base64 without its padding.
                const QByteArray hash = QByteArray::fromBase64(
                    text.mid(7).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                // Only a decode of exactly 32 bytes, the length of a SHA-256 hash, replaces the
                // parsed value.
                if (hash.size() == 32) o.fingerprint = hash;
            }
            if (!missing && o.fingerprint.isEmpty())
                return failed(QStringLiteral("--fingerprint takes a SHA-256 fingerprint: 64 hex "
                                             "digits, colons allowed, or \"SHA256:\" and base64"));
        } else if (name == QLatin1String("--tls-max")) {
            const QString text = value();
            if (!missing && text != QLatin1String("1.2") && text != QLatin1String("1.3"))
                return failed(QStringLiteral("--tls-max takes 1.2 or 1.3"));
            // Any value other than "1.2" leaves TLS 1.3 as the newest version allowed.
            o.tlsMax12 = text == QLatin1String("1.2");
        } else if (name == QLatin1String("--insecure")) {
            o.insecure = true;
        } else if (name == QLatin1String("--no-verify")) {
            o.noVerify = true;
        } else if (name == QLatin1String("--password-file")) {
            o.passwordFile = value();
        } else if (name == QLatin1String("--site")) {
            o.site = value();
            if (!missing && o.site.isEmpty())
                return failed(QStringLiteral("--site takes the name of a saved site"));
        } else if (name == QLatin1String("-q") || name == QLatin1String("--quiet")) {
            o.quiet = true;
        } else if (name == QLatin1String("-v") || name == QLatin1String("--verbose")) {
            o.verbose = true;
        } else if (name == QLatin1String("--json")) {
            o.json = true;
        } else if (name == QLatin1String("--raw")) {
            o.raw = true;
        } else if (name == QLatin1String("-r") || name == QLatin1String("--recursive")) {
            o.recursive = true;
        } else if (name == QLatin1String("--direction")) {
            o.direction = value();
            if (!missing && o.direction != QLatin1String("up") &&
                o.direction != QLatin1String("down") && o.direction != QLatin1String("both"))
                return failed(QStringLiteral("--direction takes up, down or both"));
        } else if (name == QLatin1String("--delete")) {
            o.deleteGone = true;
        } else if (name == QLatin1String("--dry-run")) {
            o.dryRun = true;
        } else if (name == QLatin1String("--exclude")) {
            const QString pattern = value();
            if (!missing && pattern.isEmpty())
                return failed(QStringLiteral("--exclude takes a pattern"));
            // Patterns accumulate in the order given, one for each --exclude.
            o.exclude.append(pattern);
        } else if (name == QLatin1String("--hidden")) {
            o.hidden = true;
        } else if (name == QLatin1String("--checksum")) {
            o.checksum = true;
        } else if (name == QLatin1String("--watch")) {
            o.watch = true;
        } else {
            return failed(QStringLiteral("Unknown option \"%1\"").arg(arg));
        }
        // Catches options at the end of the arguments whose branch did not already reject an empty
        // value, such as --ca or --password-file.
        if (missing) return failed(QStringLiteral("%1 needs a value").arg(name));
        // Flags reject an inline value, so "--json=1" is an error; short flags never get one,
        // because inline values are split only for "--name=" and -j.
        if (hasInline &&
            (name == QLatin1String("--passive") || name == QLatin1String("--active") ||
             name == QLatin1String("--json") || name == QLatin1String("--raw") ||
             name == QLatin1String("--quiet") || name == QLatin1String("--verbose") ||
             name == QLatin1String("--help") || name == QLatin1String("--recursive") ||
             name == QLatin1String("--insecure") || name == QLatin1String("--no-verify") ||
             name == QLatin1String("--delete") || name == QLatin1String("--dry-run") ||
             name == QLatin1String("--hidden") || name == QLatin1String("--watch") ||
             name == QLatin1String("--checksum")))
            return failed(QStringLiteral("%1 takes no value").arg(name));
    }

    // Help takes precedence over the checks below, but an error found during the walk, such as an
    // unknown option, has already been returned.
    if (wantHelp) {
        parsed.help = o.command.isEmpty() ? UsageText() : CommandUsage(o.command);
        return parsed;
    }
    if (o.command.isEmpty()) return failed(QStringLiteral("No command given"));
    // Checks from here on concern combinations, so the order in which options were given does not
    // matter.
    if (o.quiet && o.verbose) return failed(QStringLiteral("-q and -v cannot go together"));
    if (!o.socksType.isEmpty() && !o.proxyHost.isEmpty())
        return failed(QStringLiteral("A SOCKS server and an FTP proxy cannot go together"));
    if ((!o.socksUser.isEmpty() || !o.socksPassword.isEmpty()) &&
        o.socksType != QLatin1String("Socks5"))
        return failed(QStringLiteral("--socks-user and --socks-password need --socks5"));
    if (o.recursive && o.command != QLatin1String("rm"))
        return failed(QStringLiteral("-r is for rm only"));
    if (o.raw && o.command != QLatin1String("ls"))
        return failed(QStringLiteral("--raw is for ls only"));
    const bool syncing = o.command == QLatin1String("sync");
    // These options are accepted during the walk for any command and rejected here unless the
    // command is sync.
    if (!syncing && (!o.direction.isEmpty() || o.deleteGone || o.dryRun || !o.exclude.isEmpty() ||
                     o.hidden || o.watch || o.checksum))
        return failed(QStringLiteral("--direction, --delete, --dry-run, --checksum, --exclude, "
                                     "--hidden and --watch are for sync only"));
    // An empty direction means up, so --watch with no --direction is accepted.
    if (o.watch && (o.dryRun || (!o.direction.isEmpty() && o.direction != QLatin1String("up"))))
        return failed(QStringLiteral("--watch uploads what changes here: it goes with "
                                     "--direction up only, and not with --dry-run"));
    // The operand count depends on whether --site was given; for example, "ls" alone is an error
    // without a site and lists the site's folder with one.
    const auto [least, most] = operandRange(o.command, !o.site.isEmpty());
    if (o.operands.size() < least || (most >= 0 && o.operands.size() > most))
        return failed(o.operands.size() < least
                          ? QStringLiteral("Too few arguments for %1").arg(o.command)
                          : QStringLiteral("Too many arguments for %1").arg(o.command));
    // MODE must be 3 or 4 octal digits: "644" and "0755" pass, while "64", "888" and "u+x" fail.
    // operandRange guarantees chmod has two operands, so first() is the mode.
    if (o.command == QLatin1String("chmod")) {
        const QString mode = o.operands.first();
        bool ok = mode.size() >= 3 && mode.size() <= 4;
        for (QChar c : mode)
            ok = ok && c >= u'0' && c <= u'7';
        if (!ok)
            return failed(
                QStringLiteral("MODE must be octal, such as 644 or 0755, not \"%1\"").arg(mode));
    }
    return parsed;
}
