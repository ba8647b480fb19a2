#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ks::inline project {

class TagsCubit;

// The tag cloud section: the first ten tags of the holder's list as chips with their counts,
// in the list's order; a chip opens the tag explorer. It shows nothing at all unless the
// holder has loaded at least one tag (a spinner while it loads).
class TagCloudPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxChips = 10;

    explicit TagCloudPanel(TagsCubit* tags, QWidget* parent = nullptr);

    // Test accessor: the names on the chips, in order.
    QStringList shownTags() const;
    QPushButton* chip(const QString& name) const;
    QWidget* refreshButton() const { return m_refresh; }
    bool isShowingSpinner() const;

private:
    void render();

    QPointer<TagsCubit> m_tags;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    QWidget* m_refresh = nullptr;
    QList<QPushButton*> m_chips;
};

} // namespace ks::inline project
