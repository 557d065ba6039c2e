// A speed limit shared by every connection it is given to: a token bucket filled at the
// set rate, which transfers draw on as bytes move. A draw may take the bucket below zero
// (a block that was already read must be counted); whoever draws next waits until the
// rate has paid it back. Safe to share between threads (SFTP sessions run in their own).
#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class RateLimit {
public:
    explicit RateLimit(qint64 bytesPerSecond = 0);

    // 0: no limit. A new rate starts from an empty bucket.
    void SetRate(qint64 bytesPerSecond);
    qint64 Rate() const;

    // Milliseconds before the next bytes may move (0: now, or no limit).
    int WaitMs() const;
    // Counts bytes that moved.
    void Spend(qint64 bytes);
    // The most a single read or write should take at this rate, so that the bytes flow
    // evenly instead of in bursts (at most ceiling).
    qint64 Block(qint64 ceiling) const;

private:
    using Clock = std::chrono::steady_clock;
    void Refill(Clock::time_point now) const; // under m_lock

    mutable std::mutex m_lock;
    qint64 m_rate = 0;
    mutable double m_tokens = 0;
    mutable Clock::time_point m_filled;
};

// The limits one transfer obeys: the program's own for its direction and, where set, its
// site's. Empty: no limit.
class RateLimits {
public:
    RateLimits() = default;
    explicit RateLimits(std::vector<std::shared_ptr<RateLimit>> limits);

    bool Limited() const;
    int WaitMs() const;
    void Spend(qint64 bytes) const;
    qint64 Block(qint64 ceiling) const;
    // For a thread that may block: counts bytes, then sleeps until the rates have paid them
    // back or stop turns true.
    void SpendAndWait(qint64 bytes, const std::atomic<bool>& stop) const;

private:
    std::vector<std::shared_ptr<RateLimit>> m_limits;
};
