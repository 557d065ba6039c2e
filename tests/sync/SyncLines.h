// A plan as "kind path" lines, in plan order, for the tests to compare.
#pragma once

#include "SyncPlan.h"

#include <QStringList>

inline QStringList lines(const SyncPlan& plan) {
    static const char* names[] = {"up", "down", "del-local", "del-remote", "conflict", "skip"};
    QStringList out;
    for (const SyncAction& a : plan.actions)
        out << QStringLiteral("%1 %2").arg(QLatin1String(names[a.kind]), a.path);
    return out;
}
