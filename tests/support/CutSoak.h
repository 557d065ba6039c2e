// Connections cut at random moments, over and over: a tree goes through the real queue and
// workers to and from a scripted server that stops transfers at random bytes (and lies
// about it, drops the data connection, or the whole session), for FTP, FTP over TLS and
// SFTP. After the retries, every file must be byte-identical at its final name or in the
// failed queue, never short or long under its name.
#pragma once

#include <QString>

struct SoakResult {
    int cuts = 0;    // cuts the server made
    int files = 0;   // files that ended whole at their names
    int failed = 0;  // files in the failed queue after the retries
    int corrupt = 0; // files under their final names whose bytes are not the original's
    QString failure; // why the soak could not run
    QString detail;  // the first corrupt file and how
};

enum class SoakProtocol { Ftp, Ftps, Sftp };
enum class SoakDirection { Download, Upload };

// Rounds of a tree of files, until at least minCuts cuts were made (or maxRounds).
SoakResult RunCutSoak(SoakProtocol protocol, SoakDirection direction, int minCuts, int maxRounds,
                      quint32 seed);
