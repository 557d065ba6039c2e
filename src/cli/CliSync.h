// quillon-cli sync: both trees read and planned on the command's session, then the plan
// printed (--dry-run) or carried out: the session makes the server's folders and deletes,
// the queue's workers transfer, and the pair's state is kept for the next run. --watch then
// uploads what changes here, until interrupted.
#pragma once

#include "CliOptions.h"
#include "CliRemote.h"
#include "SyncPlan.h"

#include <functional>
#include <memory>

class CliTransfers;

class CliSync {
public:
    struct Io {
        std::function<void(const QString&)> say;  // progress, unless quiet
        std::function<void(const QString&)> tell; // errors and warnings
        std::function<void(const QByteArray&)> out;
    };
    // Transfers made for a round, and run with their report (the exit status back).
    struct Queue {
        std::function<std::unique_ptr<CliTransfers>()> make;
        std::function<int(CliTransfers&)> run;
    };

    CliSync(const CliOptions& options, CliRemote& session, const RemoteSite& site,
            const QString& stateFolder, Io io, Queue queue);

    int Run(const QString& localFolder, const QString& remoteFolder);

    // The plan as the dry run prints it: one action a line ("upload PATH", ...), or JSON.
    static QByteArray PlanText(const SyncPlan& plan, bool json);
    static QString KindWord(SyncAction::Kind kind);

private:
    SyncOptions Options() const;
    int Carry(const SyncPlan& plan, const QList<SyncFile>& local, const QList<SyncFile>& remote,
              const SyncOptions& options, const SyncState& last, bool keepSession,
              bool remoteListed);
    int Watch(const SyncOptions& options, QList<SyncFile> remote);
    // The server's side as the watch knows it: remote, with what plan uploaded from local.
    static QList<SyncFile> Sent(const SyncPlan& plan, const QList<SyncFile>& local,
                                const QList<SyncFile>& remote);

    const CliOptions& m_o;
    CliRemote& m_session;
    RemoteSite m_site;
    QString m_stateFolder, m_local, m_remote, m_stateFile;
    Io m_io;
    Queue m_queue;
};
