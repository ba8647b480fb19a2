#pragma once

#include <QScrollArea>

namespace ks::inline widgets {

class MarkdownBody;

// A markdown document shown on its own (a skill's SKILL.md, a markdown file): scrolling,
// selectable, in the document typography on the page background. A tap on a link copies its
// target to the clipboard instead of opening anything.
class SharedMarkdownView : public QScrollArea {
    Q_OBJECT
public:
    SharedMarkdownView(const QString& markdown, bool dark, QWidget* parent = nullptr);

    MarkdownBody* body() const { return m_body; }
    // What a link tap does (also what tests call).
    static void copyLinkTarget(const QString& target);
    // The document with a leading YAML front matter (between "---" lines) turned into a YAML
    // code block, delimiters included; any other document as it is.
    static QString frontMatterAsCode(const QString& markdown);

private:
    MarkdownBody* m_body;
};

} // namespace ks::inline widgets
