// The runs of a synchronisation whose transfers are still in the queue: each keeps its
// pair's state as its files come whole, after a newer run has started.
#pragma once

#include "SyncRun.h"

#include <memory>
#include <vector>

class SyncRuns {
public:
    SyncRuns(queue_manager& queues, QueueScheduler& scheduler)
        : m_queues(queues), m_scheduler(scheduler) {}

    // A new run on fs, the latest from now on; runs with nothing left to wait for go.
    SyncRun& New(RemoteFileSystem& fs) {
        std::erase_if(m_runs, [](const auto& run) { return !run->Running() && !run->Waiting(); });
        m_runs.push_back(std::make_unique<SyncRun>(fs, m_queues, m_scheduler));
        return *m_runs.back();
    }
    const SyncRun* Latest() const { return m_runs.empty() ? nullptr : m_runs.back().get(); }
    // Whether a run is still at its steps on its session (which must then stay).
    bool Stepping() const {
        return std::any_of(m_runs.begin(), m_runs.end(),
                           [](const auto& run) { return run->Running(); });
    }
    void Transferred(const QueueRecord& record) {
        for (const auto& run : m_runs)
            run->Transferred(record);
    }

private:
    queue_manager& m_queues;
    QueueScheduler& m_scheduler;
    std::vector<std::unique_ptr<SyncRun>> m_runs;
};
