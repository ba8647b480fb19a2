#pragma once

#include <QColor>
#include <QString>

namespace ks::inline timeline {

// Notes that agents wrote into a project's log ("RISK: the cache may go stale"): the label
// in front of the first colon sorts them into categories and styles their badge.
struct NoteInsight {
    QString label; // empty when the text has no label
    QString body;

    static NoteInsight of(const QString& text);
    // "RISK", "QUESTION", "INSIGHT", "ASSUMPTION" or "NOTE".
    static QString canonicalType(const QString& text);

    struct Badge {
        QColor color;
        QString text;
    };
    static Badge badgeFor(const QString& label);
};

} // namespace ks::inline timeline
