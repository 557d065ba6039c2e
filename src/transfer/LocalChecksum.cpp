#include "LocalChecksum.h"

#include <QCryptographicHash>
#include <QTimer>

#include <optional>

#include <zlib.h>

namespace {

// Read per turn of the event loop: a few milliseconds of hashing.
constexpr qint64 kSlice = 4 << 20;

std::optional<QCryptographicHash::Algorithm> HashOf(const QString& algorithm) {
    if (algorithm == QLatin1String("SHA-256")) return QCryptographicHash::Sha256;
    if (algorithm == QLatin1String("SHA-512")) return QCryptographicHash::Sha512;
    if (algorithm == QLatin1String("SHA-1")) return QCryptographicHash::Sha1;
    if (algorithm == QLatin1String("MD5")) return QCryptographicHash::Md5;
    return std::nullopt;
}

QString CrcText(unsigned long crc) {
    return QStringLiteral("%1").arg(qulonglong(crc), 8, 16, QLatin1Char('0'));
}

} // namespace

LocalChecksum::LocalChecksum(QObject* parent) : QObject(parent) {}
LocalChecksum::~LocalChecksum() = default;

bool LocalChecksum::Knows(const QString& algorithm) {
    return HashOf(algorithm) || algorithm == QLatin1String("CRC32");
}

QString LocalChecksum::OfData(const QByteArray& data, const QString& algorithm) {
    if (const auto hash = HashOf(algorithm))
        return QString::fromLatin1(QCryptographicHash::hash(data, *hash).toHex());
    if (algorithm != QLatin1String("CRC32")) return {};
    return CrcText(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.constData()),
                         uInt(data.size())));
}

void LocalChecksum::Start(const QString& path, const QString& algorithm,
                          std::function<void(const QString&, const QString&)> then) {
    Stop();
    m_then = std::move(then);
    m_algorithm = algorithm;
    m_crc = crc32(0, nullptr, 0);
    if (const auto hash = HashOf(algorithm)) m_hash = std::make_unique<QCryptographicHash>(*hash);
    m_file.setFileName(path);
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_generation) return;
        if (!Knows(m_algorithm)) return End({}, QStringLiteral("Unknown checksum ") + m_algorithm);
        if (!m_file.open(QIODevice::ReadOnly))
            return End({}, QStringLiteral("Cannot read %1: %2")
                               .arg(m_file.fileName(), m_file.errorString()));
        Slice();
    });
}

void LocalChecksum::Slice() {
    const quint64 generation = m_generation;
    QByteArray block(int(std::min<qint64>(kSlice, 1 << 20)), Qt::Uninitialized);
    qint64 read = 0;
    while (read < kSlice) {
        const qint64 n = m_file.read(block.data(), block.size());
        if (n < 0)
            return End({}, QStringLiteral("Cannot read %1: %2")
                               .arg(m_file.fileName(), m_file.errorString()));
        if (n == 0) {
            const QString hex = m_hash ? QString::fromLatin1(m_hash->result().toHex())
                                       : CrcText(m_crc);
            return End(hex, {});
        }
        if (m_hash)
            m_hash->addData(QByteArrayView(block.constData(), n));
        else
            m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(block.constData()), uInt(n));
        read += n;
    }
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation) Slice();
    });
}

void LocalChecksum::End(const QString& hex, const QString& error) {
    auto then = std::exchange(m_then, nullptr);
    Stop();
    if (then) then(hex, error);
}

void LocalChecksum::Stop() {
    ++m_generation;
    m_then = nullptr;
    m_file.close();
    m_hash.reset();
}
