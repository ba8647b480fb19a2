#pragma once

#include "project_state/host_file_entry.h"

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>
#include <optional>

namespace ks::inline ui {
class ElidedLabel;
class IconButton;
} // namespace ks::inline ui
class QLabel;
class QVBoxLayout;

namespace ks::inline project {

// The small views the host file browser and its preview share.
namespace HostFileViews {
// The theme's outline colour and the page background of one brightness.
QColor outline(bool dark);
QColor background(bool dark);
QFont font(int px, int weight = 400);
// The text centred in the theme's error colour.
QLabel* errorView(const QString& text, bool dark, QWidget* parent);
// The centred muted hint of an empty pane or folder.
QLabel* hintView(const QString& text, bool dark, QWidget* parent);
} // namespace HostFileViews

// One host file whose content its owner has read: a header with the name, size, copy, view
// toggle and close buttons, and a body with the rendered markdown, the drawn diagram or the
// highlighted source. Raw view shows the source of markdown and diagram files.
class FilePreview : public QWidget {
    Q_OBJECT
public:
    enum class Body { Spinner, Error, Nothing, Source, Markdown, Diagram };

    FilePreview(bool dark, std::function<void()> onClose, QWidget* parent = nullptr);

    // A new entry path turns raw view off; the same path keeps it.
    void setFile(const HostFileEntry& entry, const std::optional<QString>& content,
                 const std::optional<QString>& error, bool loading);
    const HostFileEntry& entry() const { return m_entry; }
    bool rawView() const { return m_raw; }
    void toggleRawView();
    void copyContent();

    class TestAccess;

private:
    bool hasContent() const { return m_content && !m_error && !m_loading; }
    Body bodyKind() const;
    void refreshHeader();
    void rebuildBody();

    bool m_dark;
    std::function<void()> m_onClose;
    HostFileEntry m_entry;
    std::optional<QString> m_content;
    std::optional<QString> m_error;
    bool m_loading = false;
    bool m_raw = false;
    bool m_hasEntry = false;
    QString m_bodyKey; // what the body shows now; rebuilt only when this changes
    Body m_body = Body::Nothing;

    ElidedLabel* m_name;
    QLabel* m_size;
    IconButton* m_copy;
    IconButton* m_toggle;
    QVBoxLayout* m_bodyLayout;
    QWidget* m_bodyView = nullptr;
};

class FilePreview::TestAccess {
public:
    explicit TestAccess(const FilePreview& p) : m_p(p) {}
    Body body() const { return m_p.m_body; }
    QWidget* bodyView() const { return m_p.m_bodyView; }
    QString sizeText() const;
    bool copyShown() const;
    bool toggleShown() const;
    QString toggleTip() const;

private:
    const FilePreview& m_p;
};

} // namespace ks::inline project
