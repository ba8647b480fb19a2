#pragma once

#include "shared/json.h"

#include <QFrame>

namespace ks::inline widgets {

class MarkdownBody;

// The web search an agent ran before answering: a header with the number of sources, the
// search summary with its citation marks turned into links to the sources, and the numbered
// sources, each of which opens in the browser.
class WebSearchCard : public QFrame {
    Q_OBJECT
public:
    WebSearchCard(const Json& record, bool dark, QWidget* parent = nullptr);

    // The summary as the markdown view is given it (citation marks already linked).
    const QString& summaryMarkdown() const { return m_summary; }
    MarkdownBody* summaryView() const { return m_summaryView; }
    // The source tiles in order; each has the property "url".
    QList<QWidget*> sourceTiles() const { return m_tiles; }

private:
    QString m_summary;
    MarkdownBody* m_summaryView = nullptr;
    QList<QWidget*> m_tiles;
};

} // namespace ks::inline widgets
