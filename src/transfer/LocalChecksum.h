// A local file's checksum by the algorithm a server gave its own in ("SHA-256",
// "SHA-512", "SHA-1", "MD5", "CRC32"), read a slice at a time from the event loop, so
// that a file of gigabytes never holds up the window.
#pragma once

#include <QFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

struct evp_md_ctx_st;

class LocalChecksum : public QObject {
    Q_OBJECT
public:
    explicit LocalChecksum(QObject* parent = nullptr);
    ~LocalChecksum() override;

    static bool Knows(const QString& algorithm);
    // Starts over on path; then(hex in lower case, "") once read, or ("", why) when the
    // file cannot be read or the algorithm is unknown. Never calls then before returning.
    void Start(const QString& path, const QString& algorithm,
               std::function<void(const QString& hex, const QString& error)> then);
    // Stops without calling then.
    void Stop();

    // The whole checksum at once, for tests and small files.
    static QString OfData(const QByteArray& data, const QString& algorithm);

private:
    void Slice();
    void End(const QString& hex, const QString& error);

    QFile m_file;
    QString m_algorithm;
    // OpenSSL's digests (which use the processor's SHA instructions); CRC32 is zlib's.
    evp_md_ctx_st* m_hash = nullptr;
    unsigned long m_crc = 0;
    std::function<void(const QString&, const QString&)> m_then;
    quint64 m_generation = 0;
};
