/*
 * Helpers that write and read whole test files; fileTree and writeTree use the same paths relative
 * to a root, so a tree read with one can be written back with the other.
 */
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

QByteArray pattern(qint64 size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    // A generator seeded the same way gives the same sequence, so equal seeds give equal bytes;
    // each byte is the low 8 bits of one 32-bit draw.
    QRandomGenerator gen(seed);
    for (char& c : data)
        c = char(gen.generate() & 0xff);
    return data;
}

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return;
    }
    // The bytes reach disk at the latest when f is closed on leaving the function.
    f.write(data);
}

void writeFileAt(const QString& path, const QByteArray& data, const QDateTime& modified) {
    writeFile(path, data);
    // Dated once written out and closed: a write at close would set the time again.
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) ||
        !f.setFileTime(modified, QFileDevice::FileModificationTime))
        ADD_FAILURE() << "cannot date " << path.toStdString();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QMap<QString, QByteArray> fileTree(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // For root "/tmp/t" and file "/tmp/t/a/b.txt" the key is "a/b.txt"; folders themselves get
        // no entry.
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

void writeTree(const QString& root, const QMap<QString, QByteArray>& files) {
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(root + u'/' + it.key(), it.value());
}
