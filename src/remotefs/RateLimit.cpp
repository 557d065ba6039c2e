#include "RateLimit.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {
// The bucket holds at most this share of a second's bytes: what a transfer may take at
// once after an idle spell, a small error over any span a user would measure.
constexpr double kBurstSeconds = 0.05;
constexpr qint64 kSmallestBurst = 4096;
} // namespace

RateLimit::RateLimit(qint64 bytesPerSecond) {
    SetRate(bytesPerSecond);
}

void RateLimit::SetRate(qint64 bytesPerSecond) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_rate = std::max<qint64>(0, bytesPerSecond);
    m_tokens = 0;
    m_filled = Clock::now();
}

qint64 RateLimit::Rate() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_rate;
}

void RateLimit::Refill(Clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - m_filled).count();
    m_filled = now;
    const double burst = std::max<double>(double(kSmallestBurst), double(m_rate) * kBurstSeconds);
    m_tokens = std::min(burst, m_tokens + seconds * double(m_rate));
}

int RateLimit::WaitMs() const {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_rate <= 0) return 0;
    Refill(Clock::now());
    if (m_tokens >= 0) return 0;
    return std::max(1, int(std::ceil(-m_tokens * 1000.0 / double(m_rate))));
}

void RateLimit::Spend(qint64 bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_rate <= 0 || bytes <= 0) return;
    Refill(Clock::now());
    m_tokens -= double(bytes);
}

qint64 RateLimit::Block(qint64 ceiling) const {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_rate <= 0) return ceiling;
    // About a fiftieth of a second's bytes a block.
    return std::clamp<qint64>(m_rate / 50, 1024, ceiling);
}

RateLimits::RateLimits(std::vector<std::shared_ptr<RateLimit>> limits) {
    for (auto& limit : limits)
        if (limit) m_limits.push_back(std::move(limit));
}

bool RateLimits::Limited() const {
    return std::any_of(m_limits.begin(), m_limits.end(),
                       [](const auto& limit) { return limit->Rate() > 0; });
}

int RateLimits::WaitMs() const {
    int wait = 0;
    for (const auto& limit : m_limits)
        wait = std::max(wait, limit->WaitMs());
    return wait;
}

void RateLimits::Spend(qint64 bytes) const {
    for (const auto& limit : m_limits)
        limit->Spend(bytes);
}

qint64 RateLimits::Block(qint64 ceiling) const {
    qint64 block = ceiling;
    for (const auto& limit : m_limits)
        block = std::min(block, limit->Block(ceiling));
    return block;
}

void RateLimits::SpendAndWait(qint64 bytes, const std::atomic<bool>& stop) const {
    Spend(bytes);
    // In short sleeps, so that a cancel or a raised limit is seen soon.
    for (int wait = WaitMs(); wait > 0 && !stop; wait = WaitMs())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 50)));
}
