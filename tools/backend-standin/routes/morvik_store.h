#pragma once

#include "shared/json.h"

#include <QSet>
#include <QString>
#include <vector>

namespace ks::inline standin {

class BackendStandin;

// One lesson generation job: it finishes one more facet each time its status is asked and
// writes finished facets into its topic three at a time, so a client that polls watches the
// job's count rise and the lesson grow.
struct StandinMorvikJob {
    QString jobId;
    QString topicId;
    int facetsDone = 0;
    // Finished facets already written into the topic.
    int facetsWritten = 0;
    int facetsTotal = 9;
    // After this many facets the job fails (and, without `error`, says nothing of why).
    int failAfter = -1;
    QString error;
    QString status = QStringLiteral("running");
};

// The learning agent's courses, lessons and jobs.
struct MorvikStore {
    std::vector<Json> courses;
    std::vector<Json> topics;
    std::vector<StandinMorvikJob> jobs;
    // Projects that get the demo course and lessons when first asked for (scripts/run).
    bool seedEveryProject = false;
    QSet<QString> seeded;
    int nextId = 1;

    static MorvikStore& of(BackendStandin& standin);
    // The demo: a course with an outline, one finished lesson of it with a diagram that does
    // not render until repaired, and a lesson outside any course.
    void seedDemo(const QString& projectId);
    Json* topic(const QString& topicId);
    // A finished lesson with every facet at the three levels.
    static Json demoTopic(const QString& topicId, const QString& projectId, const QString& courseId,
                          const QString& title);
    // The document of one facet of a lesson titled `title`.
    static QString facetDocument(const QString& title, const QString& facet);
    // The diagram of the demo that does not render, and its repaired form.
    static QString brokenDiagram();
    static QString repairedDiagram();
};

} // namespace ks::inline standin
