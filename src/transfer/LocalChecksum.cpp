/*
 * Computes a file's checksum in chunks on the event loop, using OpenSSL EVP digests for the SHA
 * and MD5 names and zlib's crc32 for "CRC32". Start resets all state and sets up the digest
 * context, then defers opening the file to a zero-delay timer. Slice feeds up to kSlice bytes per
 * turn and then re-queues itself. End hands the result to the stored callback after Stop has
 * released everything. Stop bumps m_generation, so any timer queued by an earlier run returns
 * without effect. OfData does the same work in one pass over an in-memory buffer.
 */
#include "LocalChecksum.h"

#include <QTimer>

#include <openssl/evp.h>

#include <zlib.h>

namespace {

// Read per turn of the event loop (a few milliseconds of hashing), a block at a time.
constexpr qint64 kSlice = 4 << 20;
// Four reads of this 1 MiB block make up one 4 MiB slice.
constexpr int kBlock = 1 << 20;

// Matches names exactly and case-sensitively; returns nullptr for anything else, including
// "CRC32", which callers check separately.
const EVP_MD* HashOf(const QString& algorithm) {
    if (algorithm == QLatin1String("SHA-256")) return EVP_sha256();
    if (algorithm == QLatin1String("SHA-512")) return EVP_sha512();
    if (algorithm == QLatin1String("SHA-1")) return EVP_sha1();
    if (algorithm == QLatin1String("MD5")) return EVP_md5();
    return nullptr;
}

// Renders the digest as lower-case hex through toHex, so SHA-256's 32 bytes become 64 characters;
// returns an empty string if finalization fails.
QString Finished(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1) return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QString CrcText(unsigned long crc) {
    // Pads to eight lower-case hex digits, so a CRC of 0x1a2b gives "00001a2b".
    return QStringLiteral("%1").arg(qulonglong(crc), 8, 16, QLatin1Char('0'));
}

} // namespace

LocalChecksum::LocalChecksum(QObject* parent) : QObject(parent) {}
LocalChecksum::~LocalChecksum() {
    Stop();
}

bool LocalChecksum::Knows(const QString& algorithm) {
    return HashOf(algorithm) || algorithm == QLatin1String("CRC32");
}

QString LocalChecksum::OfData(const QByteArray& data, const QString& algorithm) {
    if (const EVP_MD* md = HashOf(algorithm)) {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        QString hex;
        if (context && EVP_DigestInit_ex(context, md, nullptr) == 1 &&
            EVP_DigestUpdate(context, data.constData(), size_t(data.size())) == 1)
            hex = Finished(context);
        EVP_MD_CTX_free(context);
        return hex;
    }
    // An unknown name gives an empty string, the same result as a failed digest.
    if (algorithm != QLatin1String("CRC32")) return {};
    return CrcText(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.constData()),
                         uInt(data.size())));
}

void LocalChecksum::Start(const QString& path, const QString& algorithm,
                          std::function<void(const QString&, const QString&)> then) {
    // Stop frees any previous context and bumps the generation, so a timer or slice left over from
    // an earlier Start finds a stale generation and does nothing.
    Stop();
    m_then = std::move(then);
    m_algorithm = algorithm;
    // The CRC seed is always set; Slice uses it only when m_hash is null.
    m_crc = crc32(0, nullptr, 0);
    if (const EVP_MD* md = HashOf(algorithm)) {
        m_hash = EVP_MD_CTX_new();
        // A context that fails to initialize is freed and left null, so the deferred check reports
        // an error instead of falling back to CRC.
        if (m_hash && EVP_DigestInit_ex(m_hash, md, nullptr) != 1) {
            EVP_MD_CTX_free(m_hash);
            m_hash = nullptr;
        }
    }
    m_file.setFileName(path);
    const quint64 generation = m_generation;
    // Deferred to the next event-loop turn, so then is never called from inside Start, not even
    // for errors already known here.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_generation) return;
        if (!Knows(m_algorithm) || (HashOf(m_algorithm) && !m_hash))
            return End({}, QStringLiteral("Cannot compute a %1 checksum").arg(m_algorithm));
        if (!m_file.open(QIODevice::ReadOnly))
            return End(
                {},
                QStringLiteral("Cannot read %1: %2").arg(m_file.fileName(), m_file.errorString()));
        Slice();
    });
}

void LocalChecksum::Slice() {
    const quint64 generation = m_generation;
    // One buffer is reused for every block of this slice.
    QByteArray block(kBlock, Qt::Uninitialized);
    qint64 read = 0;
    // With full blocks this makes exactly four reads before yielding.
    while (read < kSlice) {
        const qint64 n = m_file.read(block.data(), block.size());
        if (n < 0)
            return End(
                {},
                QStringLiteral("Cannot read %1: %2").arg(m_file.fileName(), m_file.errorString()));
        // A zero-byte read means end of file; an empty file gives the digest of no data, or
        // "00000000" for CRC32.
        if (n == 0) return End(m_hash ? Finished(m_hash) : CrcText(m_crc), {});
        if (m_hash)
            EVP_DigestUpdate(m_hash, block.constData(), size_t(n));
        else
            m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(block.constData()), uInt(n));
        read += n;
    }
    // The generation check ends the chain after a Stop or a new Start.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation) Slice();
    });
}

void LocalChecksum::End(const QString& hex, const QString& error) {
    // The callback is taken out before Stop clears it, and Stop runs before the call, so then may
    // call Start again without its new state being torn down afterwards.
    auto then = std::exchange(m_then, nullptr);
    Stop();
    if (then) then(hex, error);
}

void LocalChecksum::Stop() {
    // Invalidates every pending timer lambda from this run.
    ++m_generation;
    m_then = nullptr;
    m_file.close();
    EVP_MD_CTX_free(m_hash);
    m_hash = nullptr;
}
