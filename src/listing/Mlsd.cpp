/*
 * Turns MLSD fact lines into the same listing columns that LIST parsing fills. ParseLine splits
 * one line at its first space and reads each "name=value;" fact, by its lower-cased name, into an
 * Entry. TimeVal and ModeText convert the modify and unix.mode facts. ParseListing runs ParseLine
 * over every raw line held in columns.names and then puts a fresh set of columns in their place.
 * LooksLikeMlsd reuses ParseLine to choose which parser a listing gets.
 */
#include "Mlsd.h"

#include <cstdio>
#include <ctime>

#include <QTimeZone>

#include <algorithm>
#include <cctype>

namespace Mlsd {

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// An empty text is not a number, so an empty size or time fact is refused.
bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

} // namespace

QDateTime TimeVal(std::string_view value) {
    // Only the part before the first dot is read, so the fraction of a second is dropped: fourteen
    // digits followed by ".123" read as the fourteen digits alone.
    const std::string_view whole = value.substr(0, value.find('.'));
    if (whole.size() != 14 || !digits(whole)) return {};
    const auto number = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i)
            v = v * 10 + (whole[i] - '0');
        return v;
    };
    // The fields sit at fixed positions: year 0–3, month 4–5, day 6–7, hour 8–9, minute 10–11,
    // second 12–13.
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const QTime time(number(8, 2), number(10, 2), number(12, 2));
    // Digits that make no calendar date or clock time, such as month 13 or second 60, give an
    // invalid time rather than one that rolls over.
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time, Qt::UTC);
}

bool ParseLine(std::string_view line, Entry& entry) {
    // Resetting first means a reused Entry keeps nothing from the previous line, even when this
    // one fails.
    entry = Entry();
    const size_t space = line.find(' ');
    // A line with no space, or one that ends at its first space, has no name.
    if (space == std::string_view::npos || space + 1 >= line.size()) return false;
    const std::string_view facts = line.substr(0, space);
    entry.name = std::string(line.substr(space + 1));
    // The fact list must end with ";". This sets a LIST line such as "drwxr-xr-x 2 …" apart, and
    // it also means the find(';') below always finds an end.
    if (facts.empty() || facts.back() != ';') return false;
    size_t at = 0;
    bool any = false;
    while (at < facts.size()) {
        const size_t end = facts.find(';', at);
        const std::string_view fact = facts.substr(at, end - at);
        at = end + 1;
        const size_t equals = fact.find('=');
        // A fact without "=", or with an empty name, makes the whole line fail, not just that
        // fact.
        if (equals == 0 || equals == std::string_view::npos) return false;
        any = true;
        const std::string name = lower(fact.substr(0, equals));
        const std::string_view value = fact.substr(equals + 1);
        if (name == "type") {
            entry.type = lower(value);
            // "OS.unix=slink:/target" (proftpd) or "OS.unix=symlink" names a link.
            const size_t colon = entry.type.find(':');
            // For "OS.unix=slink:/target" the type becomes "os.unix=slink" and the target becomes
            // "/target". The target is cut from the value before lowering, so its case is kept.
            // "OS.unix=symlink" has no colon and stays whole.
            if (entry.type.rfind("os.unix=", 0) == 0 && colon != std::string::npos) {
                entry.linkTarget = std::string(value.substr(colon + 1));
                entry.type = entry.type.substr(0, colon);
            }
        } else if (name == "size" || name == "sizd") {
            // "size" always wins: "sizd" fills the size only while no "size" has been read, and a
            // later "size" overwrites it.
            if (digits(value) && (name == "size" || entry.size.empty()))
                entry.size = std::string(value);
        } else if (name == "modify") {
            entry.modified = TimeVal(value);
        } else if (name == "perm") {
            entry.perm = std::string(value);
        } else if (name == "unix.mode") {
            std::string_view mode = value;
            // pyftpdlib writes Python's octal literal, "0o755".
            if (mode.size() > 2 && mode[0] == '0' && (mode[1] == 'o' || mode[1] == 'O'))
                mode.remove_prefix(2);
            // Leading zeros beyond three digits are dropped: "0755" and "00755" give "755", while
            // "04755" keeps its special digit as "4755".
            while (mode.size() > 3 && mode.front() == '0')
                mode.remove_prefix(1);
            // A mode longer than four digits, or one holding 8 or 9, leaves mode empty, and with
            // it the attributes column.
            if (digits(mode) && mode.size() <= 4 &&
                std::all_of(mode.begin(), mode.end(), [](char c) { return c <= '7'; }))
                entry.mode = std::string(mode);
        } else if (name == "unix.owner" || name == "unix.ownername") {
            entry.owner = std::string(value);
        } else if (name == "unix.group" || name == "unix.groupname") {
            entry.group = std::string(value);
        } else if (name == "unix.uid" && entry.owner.empty()) {
            entry.owner = std::string(value);
        } else if (name == "unix.gid" && entry.group.empty()) {
            entry.group = std::string(value);
        }
    }
    return any && !entry.name.empty();
}

bool LooksLikeMlsd(std::string_view firstLine) {
    Entry entry;
    // A type fact is required on top of ParseLine's checks, so a line is taken for MLSD only when
    // it says what the entry is.
    return ParseLine(firstLine, entry) && !entry.type.empty();
}

std::string ModeText(std::string_view octal, char kind) {
    std::string text(1, kind);
    // Only the last three digits are the rwx bits; a fourth, leading digit holds setuid (4),
    // setgid (2) and sticky (1). For example, "4755" with '-' gives "-rwsr-xr-x", and "1777" with
    // 'd' gives "drwxrwxrwt".
    const std::string_view bits = octal.substr(octal.size() > 3 ? octal.size() - 3 : 0);
    const int special = octal.size() > 3 ? octal[0] - '0' : 0;
    for (size_t i = 0; i < 3; ++i) {
        const int v = i < bits.size() ? bits[i] - '0' : 0;
        const int s = (special >> (2 - i)) & 1; // setuid, setgid, sticky
        text += (v & 4) ? 'r' : '-';
        text += (v & 2) ? 'w' : '-';
        const char exec = i == 2 ? 't' : 's';
        // A special bit without its execute bit shows as a capital, "S" or "T".
        text += (v & 1) ? (s ? exec : 'x') : (s ? char(std::toupper(exec)) : '-');
    }
    return text;
}

void ParseListing(ListingColumns& columns) {
    ListingColumns out;
    Entry e;
    // The same Entry e is reused for every line; ParseLine clears it each time.
    for (const std::string& raw : columns.names) {
        std::string_view line = raw;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        // Lines that do not parse, and the folder's own and parent entries, are dropped, so out
        // can hold fewer rows than the input.
        if (!ParseLine(line, e) || e.type == "cdir" || e.type == "pdir") continue;
        // A name must be one name: never a path, never "." or "..".
        if (e.name == "." || e.name == ".." || e.name.find('/') != std::string::npos) continue;
        const bool folder = e.type == "dir";
        // The prefix "os.unix=s" covers both "slink" and "symlink"; a link target on its own also
        // marks a link.
        const bool link = e.type.rfind("os.unix=s", 0) == 0 || !e.linkTarget.empty();
        out.names.push_back(e.name);
        // Folders get no size; a file without a size fact shows "0".
        out.sizes.push_back(folder ? std::string() : e.size.empty() ? std::string("0") : e.size);
        out.types.push_back(folder ? std::string("<DIR>") : std::string());
        if (e.modified.isValid()) {
            // The C library's clock conversions: a listing of 100,000 entries would spend
            // a second in QDateTime's.
            const time_t secs = time_t(e.modified.toSecsSinceEpoch());
            tm utc{}, local{};
            gmtime_r(&secs, &utc);
            localtime_r(&secs, &local);
            char text[32];
            // modified keeps the UTC time as fourteen digits, the same form that TimeVal reads,
            // while the date and time columns below use local time.
            std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900,
                          utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
            out.modified.emplace_back(text);
            std::snprintf(text, sizeof text, "%02d/%02d/%04d", local.tm_mon + 1, local.tm_mday,
                          local.tm_year + 1900);
            out.dates.emplace_back(text);
            std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
            out.times.emplace_back(text);
        } else {
            // Every column gets one entry per kept line, empty when the time is unknown, so all
            // the lists keep the same length.
            out.modified.emplace_back();
            out.dates.emplace_back();
            out.times.emplace_back();
        }
        out.linkTargets.push_back(e.linkTarget);
        // The perm letters say what the user may do, not the mode: no attributes then.
        out.attributes.push_back(e.mode.empty() ? std::string()
                                                : ModeText(e.mode, folder ? 'd'
                                                                   : link ? 'l'
                                                                          : '-'));
        out.owners.push_back(e.owner);
        out.groups.push_back(e.group);
    }
    // The raw lines are replaced by the parsed rows only here, after the whole pass.
    columns = std::move(out);
}

} // namespace Mlsd
