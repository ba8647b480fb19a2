#pragma once

#include "markdown/markdown_preparation.h"

#include <QColor>
#include <QFrame>

namespace ks::inline ui {
class IconButton;
}
class QLabel;
namespace ks::inline ui {
class ProgressRing;
}

namespace ks::inline widgets {

// How a sandbox file is shown by its extension: a label, an icon and a colour.
struct SandboxFileKind {
    QString label;
    char16_t icon = 0;
    QColor color; // invalid: the theme's primary colour
    static SandboxFileKind of(const QString& ext);
};

// One file an agent produced in its sandbox: its kind, its name, and a button that saves it
// into the download folder. A tap elsewhere on the card opens the file's URL in the browser.
class SandboxFileCard : public QFrame {
    Q_OBJECT
public:
    // How long "Saved to … Open" stays.
    static constexpr int kSavedSnackMs = 8000;
    SandboxFileCard(SandboxArtifact artifact, bool dark, QWidget* parent = nullptr);

    const SandboxArtifact& artifact() const { return m_artifact; }
    bool isBusy() const { return m_busy; }
    // Starts saving the file (nothing while a save runs).
    void download();

Q_SIGNALS:
    // The save ended: the saved path, or empty with the error text.
    void downloadFinished(const QString& savedPath, const QString& error);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setBusy(bool busy);

    SandboxArtifact m_artifact;
    bool m_dark;
    bool m_busy = false;
    IconButton* m_downloadButton;
    ProgressRing* m_spinner;
};

} // namespace ks::inline widgets
