#include "QueueManager.h"

#include "FileTime.h"
#include "FtpDataMode.h"
#include "FtpEncryption.h"
#include "Mlsd.h"
#include "Scramble.h"

#include <QFile>
#include <QSet>

namespace {

// Sizes, statuses and attempts are decimal texts; anything else counts as 0.
qint64 number(const QByteArray& text) {
    // The counts the queue writes itself are bare digits: read without a copy.
    qint64 n = 0;
    qsizetype i = 0;
    for (; i < text.size() && i < 18 && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10 + (text[i] - '0');
    if (i == text.size() && i > 0) return n;
    bool ok = false;
    n = text.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

// A column's text without a copy; empty past the end.
const QByteArray& columnRef(const QueueItem* item, int column) {
    static const QByteArray none;
    return column - 1 < item->columns.size() ? item->columns[column - 1] : none;
}

enum Column {
    Op = 1,
    Local = 2,
    Size = 3,
    Status = 4,
    Attempts = 5,
    Host = 6,
    User = 7,
    Pass = 8,
    Error = 9,
    // Working queue only, not shown: "partial" while a download's local file holds
    // part of the file.
    Partial = 9,
    // Both queues, not shown: the site's encryption choice (FtpEncryption's word). Items
    // of files written before it, and items whose choice is "if available", have none.
    Tls = 10,
    // Both queues, not shown: the remote file's time as its folder's listing gave it,
    // UTC "yyyyMMddHHmmss"; a download gives the local file this time.
    Modified = 11,
    // Both queues, not shown: the site's data connection choice (FtpDataMode's word) and
    // the character set of its names; none for the settings' choice and UTF-8.
    DataMode = 12,
    Charset = 13,
    // Both queues, not shown: the site's protocol, "sftp"; none for FTP. An SFTP site's
    // key file.
    Protocol = 14,
    KeyFile = 15,
    // Both queues, not shown: how the transferred file was found whole.
    Verified = queue_manager::kVerifiedColumn,
    // Both queues, not shown: "exact" when the size column is the file's exact size.
    Exact = 17,
    // Working queue, not shown: "held" while the user holds the item back; "high" when
    // it runs before the others.
    HeldMark = 18,
    Priority = 19,
    // Working queue, not shown: "replace SIZE SECONDS" when the user agreed to replace the
    // file at the item's destination as it was then (its size, and a local file's time).
    Replace = 20
};

int columnOf(const QString& key) {
    static const std::pair<const char*, int> keys[] = {{"op", Op},
                                                       {"local_path", Local},
                                                       {"size", Size},
                                                       {"status", Status},
                                                       {"attempts", Attempts},
                                                       {"host", Host},
                                                       {"user", User},
                                                       {"pass", Pass},
                                                       {"tls", Tls},
                                                       {"modified", Modified},
                                                       {"mode", DataMode},
                                                       {"charset", Charset},
                                                       {"protocol", Protocol},
                                                       {"keyfile", KeyFile},
                                                       {"verified", Verified}};
    for (const auto& [name, column] : keys) {
        if (key == QLatin1String(name)) return column;
    }
    return -1;
}

// Every folder state: an expanded or a cancelled folder copied as a file would be
// fetched as one.
bool isFolderState(int state) {
    return state == FolderWaiting || state == FolderActive || state == FolderExpanded ||
           state == DownloadFolderDone || state == UploadFolderDone || state == FolderCancelled;
}

void forget(QSet<const QueueItem*>& live, const QueueItem* item) {
    live.remove(item);
    for (const auto& child : item->children)
        forget(live, child.get());
}

// Puts text into a column past the shown ones, the columns before it padded.
void putColumn(QByteArrayList& columns, int column, const QByteArray& text) {
    while (columns.size() < column)
        columns.append(QByteArray());
    columns[column - 1] = text;
}

// The item's site choices and remote time go with a copy of its first columns.
// The site's choices go with every item of the site.
QByteArrayList withSiteChoices(const QueueItem* item, QByteArrayList columns) {
    for (int column : {Tls, DataMode, Charset, Protocol, KeyFile}) {
        const QByteArray text = item->column(column);
        if (!text.isEmpty()) putColumn(columns, column, text);
    }
    return columns;
}

// A copy of an item keeps its remote time too.
QByteArrayList withCarried(const QueueItem* item, QByteArrayList columns) {
    columns = withSiteChoices(item, std::move(columns));
    const QByteArray modified = item->column(Modified);
    if (!modified.isEmpty()) putColumn(columns, Modified, modified);
    // The user's priority goes with it; a hold does not (submitted again, it runs).
    const QByteArray priority = item->column(Priority);
    if (!priority.isEmpty()) putColumn(columns, Priority, priority);
    return columns;
}

std::unique_ptr<QueueItem> waitingCopy(const QueueItem* item, QByteArrayList columns) {
    auto copy = std::make_unique<QueueItem>();
    copy->text = queue_manager::GetField(item, QStringLiteral("remote_path"));
    copy->columns = std::move(columns);
    copy->block.imageIndex = queue_manager::WaitingState(item->state());
    return copy;
}

} // namespace

queue_manager::queue_manager(QueueModel& queue, QueueModel& failQueue,
                             const SettingsSource& settings)
    : m_queue(queue), m_failQueue(failQueue), m_settings(settings) {}

bool queue_manager::Completed(int state) {
    return state == DownloadFolderDone || state == UploadFolderDone || state == DownloadDone ||
           state == UploadDone;
}

int queue_manager::WaitingState(int state) {
    return isFolderState(state) ? FolderWaiting : FileWaiting;
}

QueueItem* queue_manager::AddItem(QueueModel& tree, const QueueRecord& record, bool isFolder,
                                  QueueItem* parent) {
    const RemoteSite& site = record.site;
    const bool sftp = site.protocol == RemoteSite::Sftp;
    auto item = std::make_unique<QueueItem>();
    item->text = record.remotePath.toUtf8();
    item->columns = {record.download ? "-->" : "<--",
                     record.localPath.toUtf8(),
                     isFolder ? QByteArray() : record.size.toUtf8(),
                     "0",
                     "0",
                     QueueServer::Text(site.host, site.PortOrDefault()).toUtf8(),
                     site.user.toUtf8(),
                     Scramble(site.password.toUtf8())};
    if (!sftp && site.encryption != FtpEncryption::kDefault)
        putColumn(item->columns, Column::Tls, FtpEncryption::Key(site.encryption));
    const QByteArray dataMode = FtpDataMode::Key(site.dataMode);
    if (!dataMode.isEmpty()) putColumn(item->columns, DataMode, dataMode);
    if (!site.charset.isEmpty()) putColumn(item->columns, Charset, site.charset.toLatin1());
    if (sftp) putColumn(item->columns, Protocol, "sftp");
    if (sftp && !site.keyFile.isEmpty()) putColumn(item->columns, KeyFile, site.keyFile.toUtf8());
    if (!record.modified.isEmpty()) putColumn(item->columns, Modified, record.modified);
    item->block.imageIndex = isFolder ? FolderWaiting : FileWaiting;
    return tree.append(parent, std::move(item));
}

QueueItem* queue_manager::AddChild(QueueModel& tree, QueueItem* folder, const QString& local,
                                   const QString& remote, const QString& size, bool isFolder,
                                   const QByteArray& modified) {
    auto item = std::make_unique<QueueItem>();
    item->text = remote.toUtf8();
    item->columns = {folder->column(Op),
                     local.toUtf8(),
                     isFolder ? QByteArray() : size.toUtf8(),
                     "0",
                     "0",
                     folder->column(Host),
                     folder->column(User),
                     folder->column(Pass)};
    // The folder's own time is not its entries'.
    item->columns = withSiteChoices(folder, item->columns);
    if (!modified.isEmpty()) putColumn(item->columns, Modified, modified);
    item->block.imageIndex = isFolder ? FolderWaiting : FileWaiting;
    return tree.append(folder, std::move(item));
}

QByteArrayList queue_manager::WithSiteChoices(const QueueItem* from, QByteArrayList columns) {
    return withSiteChoices(from, std::move(columns));
}

QByteArray queue_manager::GetField(const QueueItem* item, const QString& key) {
    if (key == QLatin1String("remote_path")) {
        QByteArray path = item->text;
        for (const QueueItem* p = item->parent; p && p->parent; p = p->parent)
            path = p->text + (p->text.endsWith('/') ? "" : "/") + path; // "/" is a folder too
        return path;
    }
    const int column = columnOf(key);
    if (column < 0) return {};
    return column == Pass ? Scramble(item->column(Pass)) : item->column(column);
}

void queue_manager::LeaveOut(const QueueItem* folder, const QString& name, const QString& why) {
    auto entry = std::make_unique<QueueItem>();
    const QByteArray path = GetField(folder, QStringLiteral("remote_path"));
    entry->text = path + (path.endsWith('/') ? "" : "/") + name.toUtf8();
    entry->columns = folder->columns.mid(0, 8);
    while (entry->columns.size() < 8)
        entry->columns.append(QByteArray());
    entry->columns[Local - 1] = QByteArray(); // nowhere to write it
    entry->columns[Size - 1] = QByteArray();
    entry->columns.append(why.toUtf8());
    // The site's choices go with it, so that it is tried on the same site again.
    entry->columns = WithSiteChoices(folder, entry->columns);
    entry->block.imageIndex = FileWaiting;
    m_failQueue.append(nullptr, std::move(entry));
}

QueueRecord queue_manager::Record(const QueueItem* item) {
    QueueRecord r;
    r.download = Downloading(item);
    r.remotePath = RemotePath(item);
    r.localPath = LocalPath(item);
    r.size = QString::fromUtf8(columnRef(item, Size));
    r.site = SiteOf(item);
    r.modified = columnRef(item, Modified);
    return r;
}

RemoteSite queue_manager::SiteOf(const QueueItem* item) {
    RemoteSite site;
    site.protocol = columnRef(item, Protocol) == "sftp" ? RemoteSite::Sftp : RemoteSite::Ftp;
    QueueServer::Read(Server(item), &site.host, &site.port);
    site.user = QString::fromUtf8(columnRef(item, User));
    site.password = QString::fromUtf8(Scramble(columnRef(item, Pass)));
    site.keyFile = QString::fromUtf8(columnRef(item, KeyFile));
    site.encryption = FtpEncryption::FromKey(columnRef(item, Tls));
    site.dataMode = FtpDataMode::FromKey(columnRef(item, DataMode));
    site.charset = QString::fromLatin1(columnRef(item, Charset));
    return site;
}

bool queue_manager::Downloading(const QueueItem* item) {
    return columnRef(item, Op) == "-->";
}

QString queue_manager::LocalPath(const QueueItem* item) {
    return QString::fromUtf8(columnRef(item, Local));
}

QString queue_manager::RemotePath(const QueueItem* item) {
    return QString::fromUtf8(GetField(item, QStringLiteral("remote_path")));
}

QString queue_manager::Server(const QueueItem* item) {
    return QString::fromUtf8(columnRef(item, Host));
}

qint64 queue_manager::SizeBytes(const QueueItem* item) {
    return columnRef(item, Size).trimmed().toLongLong();
}

int queue_manager::Percent(const QueueItem* item) {
    return columnRef(item, Status).toInt();
}

int queue_manager::AttemptsMade(const QueueItem* item) {
    return columnRef(item, Column::Attempts).toInt();
}

QString queue_manager::FailureText(const QueueItem* item) {
    return QString::fromUtf8(columnRef(item, Error));
}

QString queue_manager::VerifiedText(const QueueItem* item) {
    return QString::fromUtf8(columnRef(item, Verified));
}

void queue_manager::SetVerifiedText(QueueModel& tree, QueueItem* item, const QString& how) {
    tree.setColumn(item, Verified, how.toUtf8());
}

QByteArray queue_manager::NamesCharset(const QueueItem* item) {
    return columnRef(item, Charset);
}

void queue_manager::SetNamesCharset(QueueModel& tree, QueueItem* item, const QByteArray& charset) {
    tree.setColumn(item, Column::Charset, charset);
}

void queue_manager::SetAttempts(QueueModel& tree, QueueItem* item, int attempts) {
    tree.setColumn(item, Column::Attempts, QByteArray::number(attempts));
}

void queue_manager::SetPercent(QueueModel& tree, QueueItem* item, int n) {
    const qint64 before = number(columnRef(item, Status));
    tree.setColumn(item, Status, QByteArray::number(n));
    // A file's progress that cannot move its folder by a whole percent waits for the
    // next step that can, or for the file's end: a folder of thousands of files is not
    // summed again for every step of each.
    const QueueItem* folder = item->parent;
    if (n < 100 && folder && folder->parent) {
        const qint64 folderSize = number(columnRef(folder, Size));
        const qint64 size = number(columnRef(item, Size));
        if (folderSize > 0 && double(size) * double(n - before) < double(folderSize)) return;
    }
    RollUp(tree, item);
}

void queue_manager::RollUp(QueueModel& tree, QueueItem* item) {
    for (QueueItem* c = item; c->parent && c->parent->parent;) {
        QueueItem* p = c->parent;
        if (columnRef(p, Size).isEmpty()) {
            qint64 sum = 0;
            for (const auto& child : p->children) {
                const QByteArray& size = columnRef(child.get(), Size);
                if (size.isEmpty()) return;
                sum += number(size);
            }
            tree.setColumn(p, Size, QByteArray::number(sum));
        }
        double total = 0;
        bool allDone = true;
        for (const auto& child : p->children) {
            const qint64 size = number(columnRef(child.get(), Size));
            const QByteArray& status = columnRef(child.get(), Status);
            if (status == "100") {
                total += double(size);
            } else {
                allDone = false;
                total += double(size) * (double(number(status)) * 0.01);
            }
        }
        const qint64 folderSize = number(p->column(Size));
        const qint64 status = folderSize != 0 ? qint64(total / double(folderSize) * 100) : 100;
        tree.setColumn(p, Status, QByteArray::number(status));
        if (allDone) {
            // A completed top-level folder may be deleted by the event.
            const bool top = !p->parent->parent;
            ApplyEvent(tree, p,
                       p->column(Op) == "-->" ? QueueEvent::DownloadFolderComplete
                                              : QueueEvent::UploadFolderComplete);
            if (top) return;
        }
        c = p;
    }
}

void queue_manager::KeepFolderTime(const QueueItem* folder) const {
    // Set once everything in the folder is written: each file written changed it.
    if (!m_settings.flag(Setting::KeepTimes)) return;
    const QByteArray text = GetField(folder, QStringLiteral("modified"));
    const QDateTime utc = Mlsd::TimeVal(std::string_view(text.constData(), size_t(text.size())));
    SetModifiedTime(QString::fromUtf8(GetField(folder, QStringLiteral("local_path"))), utc);
}

void queue_manager::ApplyEvent(QueueModel& tree, QueueItem* item, QueueEvent event,
                               const QString& text) {
    switch (event) {
    case QueueEvent::UploadFinished:
        tree.setState(item, UploadDone);
        break;
    case QueueEvent::DownloadFinished:
        tree.setState(item, DownloadDone);
        break;
    case QueueEvent::FileCancel:
        tree.setState(item, FileCancelled);
        break;
    case QueueEvent::SkipFile:
        tree.setState(item, Skipped);
        break;
    case QueueEvent::Refused:
        CopyToFailedQueue(item, text);
        tree.setState(item, Failed);
        break;
    case QueueEvent::AttemptFailed:
        item->lastError = text;
        if (number(item->column(Attempts)) >= m_settings.integer(Setting::AttemptsAllowed)) {
            CopyToFailedQueue(item, text);
            tree.setState(item, Failed);
        } else if (item->state() == FolderActive) {
            tree.setState(item, FolderWaiting);
        } else if (item->state() == FileActive) {
            tree.setState(item, FileWaiting);
        }
        break;
    case QueueEvent::FolderStart:
        tree.setState(item, FolderActive);
        break;
    case QueueEvent::ExpansionDone:
        tree.setState(item, FolderExpanded);
        if (item->children.empty()) {
            // Done before the roll-up: completing the parent may delete the whole
            // top-level folder, this one with it.
            tree.setColumn(item, Size, "0");
            tree.setState(item, item->column(Op) == "-->" ? DownloadFolderDone : UploadFolderDone);
            SetPercent(tree, item, 100);
        }
        break;
    case QueueEvent::FileStart:
        tree.setState(item, FileActive);
        break;
    case QueueEvent::DownloadFolderComplete:
        tree.setState(item, DownloadFolderDone);
        KeepFolderTime(item);
        break;
    case QueueEvent::UploadFolderComplete:
        tree.setState(item, UploadFolderDone);
        break;
    case QueueEvent::FolderCancel:
        tree.setState(item, FolderCancelled);
        break;
    }
    if (m_settings.flag(Setting::DeleteCompleted)) DeleteCompleted(m_queue);
}

void queue_manager::CopyToFailedQueue(const QueueItem* item, const QString& errorText) {
    QByteArrayList columns = item->columns;
    // The error text is the tenth column, whatever the item carried beyond its eight.
    while (columns.size() < Error - 1)
        columns.append(QByteArray());
    columns = columns.mid(0, Error - 1);
    columns.append(errorText.toUtf8());
    m_failQueue.append(nullptr, waitingCopy(item, withCarried(item, columns)));
}

void queue_manager::CopySelectedToFailed(const QList<QueueItem*>& selected, bool move) {
    const QList<QueueItem*> all = m_queue.items();
    QSet<const QueueItem*> live(all.begin(), all.end());
    for (QueueItem* item : selected) {
        // A child already gone with its folder is not visited.
        if (!live.contains(item)) continue;
        CopyToFailedQueue(item, QString());
        if (!move) continue;
        forget(live, item);
        m_queue.remove(item);
    }
}

void queue_manager::DeleteSelected(QueueModel& tree, const QList<QueueItem*>& selected) {
    // Children go before their parents: in reverse tree order.
    const QSet<const QueueItem*> chosen(selected.begin(), selected.end());
    QList<QueueItem*> ordered;
    for (QueueItem* item : tree.items()) {
        if (chosen.contains(item)) ordered.append(item);
    }
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
        tree.remove(*it);
}

void queue_manager::DeleteCompleted(QueueModel& tree) {
    QList<QueueItem*> done;
    for (const auto& item : tree.root()->children) {
        if (Completed(item->state())) done.append(item.get());
    }
    for (QueueItem* item : done)
        tree.remove(item);
}

void queue_manager::CopyItemsForRetry(const QList<QueueItem*>& selected, QueueModel& target) {
    for (const QueueItem* item : selected) {
        QByteArrayList columns =
            item->columns.size() > Pass ? item->columns.mid(0, Pass) : item->columns;
        while (columns.size() < Attempts)
            columns.append(QByteArray());
        columns[Attempts - 1] = "0";
        target.append(nullptr, waitingCopy(item, withCarried(item, columns)));
    }
}

void queue_manager::ReplaceFromTree(QueueModel& target, QueueModel& source) {
    // The copy goes through the file form, as a queue file would carry it.
    target.fromRecord(source.toRecord());
    for (QueueItem* item : target.items())
        target.setColumn(item, Attempts, "0");
    source.clear();
}

bool queue_manager::RestartFlat() {
    DeleteCompleted(m_queue);
    if (m_queue.root()->children.empty()) return false;
    QueueModel scratch(false);
    // Each transfer once: a folder that was expanded is represented by its entries
    // (its own copy would expand it again beside them), and what is done stays done.
    QList<QueueItem*> items;
    for (QueueItem* item : m_queue.items()) {
        bool done = false;
        for (const QueueItem* i = item; i && i->parent; i = i->parent)
            done = done || Completed(i->state());
        if (done) continue;
        if (isFolderState(item->state()) && !item->children.empty()) continue;
        items.append(item);
    }
    CopyItemsForRetry(items, scratch);
    // A download that holds part of its file still resumes it.
    for (int i = 0; i < items.size(); ++i) {
        if (PartialDownload(items[i]))
            SetPartialDownload(scratch, scratch.root()->children[size_t(i)].get(), true);
    }
    ReplaceFromTree(m_queue, scratch);
    return true;
}

int queue_manager::RefuseUnsafeLocalPaths(QueueModel& tree) {
    auto unsafe = [](const QByteArray& path) {
        if (path.isEmpty()) return false; // a failed entry with nowhere to go
        if (!path.startsWith('/')) return true;
        for (const QByteArray& part : path.split('/')) {
            if (part == "." || part == "..") return true;
        }
        return false;
    };
    QList<QueueItem*> refused;
    for (QueueItem* item : tree.items()) {
        bool under = false; // a refused folder takes its entries with it
        for (const QueueItem* p = item->parent; p; p = p->parent)
            under = under || refused.contains(p);
        if (!under && unsafe(item->column(Local))) refused.append(item);
    }
    for (QueueItem* item : refused) {
        const QString why =
            QStringLiteral("Not transferred: the queue file gave the local path %1, "
                           "which is not a plain absolute path")
                .arg(QString::fromUtf8(item->column(Local)));
        if (&tree == &m_failQueue) {
            tree.setColumn(item, Local, QByteArray());
            tree.setColumn(item, Partial, why.toUtf8());
        } else {
            CopyToFailedQueue(item, why);
            m_failQueue.setColumn(m_failQueue.root()->children.back().get(), Local, QByteArray());
            tree.remove(item);
        }
    }
    return int(refused.size());
}

void queue_manager::ResumeInterrupted(QueueModel& tree) {
    for (QueueItem* item : tree.items()) {
        if (item->state() == FileActive) tree.setState(item, FileWaiting);
        if (item->state() == FolderActive) tree.setState(item, FolderWaiting);
    }
}

bool queue_manager::PartialDownload(const QueueItem* item) {
    return item->column(Partial) == "partial";
}

void queue_manager::SetPartialDownload(QueueModel& tree, QueueItem* item, bool partial) {
    if (partial == PartialDownload(item) && (partial || !RestartFromZero(item))) return;
    tree.setColumn(item, Partial, partial ? QByteArray("partial") : QByteArray());
}

bool queue_manager::SizeExact(const QueueItem* item) {
    return item->column(Exact) == "exact";
}

void queue_manager::SetSizeExact(QueueModel& tree, QueueItem* item) {
    tree.setColumn(item, Exact, QByteArray("exact"));
}

bool queue_manager::Held(const QueueItem* item) {
    return item->column(HeldMark) == "held";
}

void queue_manager::SetHeld(QueueModel& tree, QueueItem* item, bool held) {
    tree.setColumn(item, HeldMark, held ? QByteArray("held") : QByteArray());
}

bool queue_manager::HighPriority(const QueueItem* item) {
    return item->column(Priority) == "high";
}

void queue_manager::SetHighPriority(QueueModel& tree, QueueItem* item, bool high) {
    tree.setColumn(item, Priority, high ? QByteArray("high") : QByteArray());
}

std::optional<queue_manager::Replacing> queue_manager::Replaces(const QueueItem* item) {
    const QList<QByteArray> words = item->column(Replace).split(' ');
    if (words.size() != 3 || words[0] != "replace") return std::nullopt;
    bool sizeOk = false, timeOk = false;
    const Replacing r{words[1].toLongLong(&sizeOk), words[2].toLongLong(&timeOk)};
    if (!sizeOk || !timeOk) return std::nullopt;
    return r;
}

void queue_manager::SetReplaces(QueueModel& tree, QueueItem* item, const Replacing& what) {
    tree.setColumn(item, Replace,
                   "replace " + QByteArray::number(what.size) + ' ' +
                       QByteArray::number(what.utcSeconds));
}

bool queue_manager::RestartFromZero(const QueueItem* item) {
    return item->column(Partial) == "whole";
}

void queue_manager::SetRestartFromZero(QueueModel& tree, QueueItem* item) {
    tree.setColumn(item, Partial, QByteArray("whole"));
}
