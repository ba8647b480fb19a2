#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace ks::inline project {

// Runs `work` on the thread pool and hands its result to `done` on the thread of `context`.
// Nothing is handed over once `context` is gone; the work itself runs to its end.
template <typename T, typename Work, typename Done>
void runInBackground(QObject* context, Work work, Done done) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

} // namespace ks::inline project
