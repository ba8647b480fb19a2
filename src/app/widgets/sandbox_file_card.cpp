/*
 * Builds the card for a sandbox file and runs its download. The extension picks label, glyph and
 * colour, from which the constructor lays out the row. download() marks the card busy and starts a
 * coroutine, which reports back through downloadFinished; the card's own handler for that signal
 * shows the result and ends the busy state. A click on the card itself takes a separate way and
 * opens the URL.
 */
#include "widgets/sandbox_file_card.h"

#include "api/backend_session.h"
#include "services/sandbox_downloads.h"
#include "shared/cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/external_url.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/elided_label.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/provider_set.h"
#include "ui/snack.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace ks::inline widgets {

namespace {

// Arguments are taken by value so that they live in the coroutine across the wait. The card is
// held by a QPointer because it may be destroyed meanwhile. Both catch blocks turn a failure into
// text, so the signal still goes out and the card does not stay busy.
QCoro::Task<void> runDownload(QPointer<SandboxFileCard> card, QPointer<BackendSession> backend, QUrl url,
                              QString folder, QString name) {
    QString saved;
    QString error;
    try {
        saved = co_await SandboxDownloads::download(backend, url, folder, name);
    } catch (const PlainException& e) {
        // The log gets the exception's own message, while the card shows the wording from
        // shownErrorText.
        DebugLog::line(QStringLiteral("[SandboxFiles] download of %1 failed: %2").arg(name, e.message));
        error = shownErrorText(e);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[SandboxFiles] download of %1 failed: %2").arg(name, errorText(e)));
        error = shownErrorText(e);
    }
    // Leaving the screen drops the messages; the file stays written.
    if (card)
        Q_EMIT card->downloadFinished(saved, error);
}

} // namespace

// Matches are exact, so ext is expected in lower case and without its dot. "py" gives the label
// "PY" with the code glyph, "zip" gives "Archive", and an unlisted "xyz" gives "XYZ" with the
// plain file glyph.
SandboxFileKind SandboxFileKind::of(const QString& ext) {
    struct Row {
        QStringList exts;
        QString label; // empty: the extension in capitals
        char16_t icon;
        QColor color;
    };
    // Built once, on the first call, and shared by dark and light cards. That is why a row without
    // a colour of its own holds an invalid QColor instead of a theme colour, which depends on the
    // mode.
    static const QList<Row> rows = {
        {{"mp4", "mov", "avi", "mkv", "webm", "flv"}, "Video", glyph::videocam, swatch(Swatch::red300)},
        {{"mp3", "wav", "flac", "ogg", "m4a", "aac"}, "Audio", glyph::musicNote, swatch(Swatch::green300)},
        {{"pdf"}, "PDF", glyph::pdf, swatch(Swatch::red200)},
        {{"docx", "doc", "xlsx", "xls", "pptx", "ppt"}, {}, glyph::document, QColor()},
        {{"zip", "tar", "gz", "bz2", "7z", "rar"}, "Archive", glyph::archive, swatch(Swatch::orange300)},
        {{"py",   "js",  "ts",   "sh",  "bash", "json", "yaml", "yml", "toml", "xml",
          "html", "css", "java", "cpp", "c",    "go",   "rs",   "rb",  "kt",   "swift"},
         {},
         glyph::code,
         swatch(Swatch::teal200)},
        {{"csv", "tsv", "parquet", "sqlite", "db"}, "Data", glyph::tableChart, swatch(Swatch::indigo200)},
        {{"txt", "md", "rst", "log"}, "Text", glyph::article, QColor()},
    };
    // Handled apart, since the last return would give an empty label here.
    if (ext.isEmpty())
        return {QStringLiteral("File"), glyph::file, QColor()};
    for (const Row& row : rows)
        if (row.exts.contains(ext))
            return {row.label.isEmpty() ? ext.toUpper() : row.label, row.icon, row.color};
    return {ext.toUpper(), glyph::file, QColor()};
}

SandboxFileCard::SandboxFileCard(SandboxArtifact artifact, bool dark, QWidget* parent)
    : QFrame(parent), m_artifact(std::move(artifact)), m_dark(dark) {
    setObjectName(QStringLiteral("sandboxFileCard"));
    setCursor(Qt::PointingHandCursor);
    const SandboxFileKind kind = SandboxFileKind::of(m_artifact.ext);
    const QColor color = kind.color.isValid() ? kind.color : AppTheme::primary(dark);
    const QColor divider = dark ? AppTheme::darkDivider() : AppTheme::lightDivider();
    // The id selector confines background and border to the card; a bare rule would also apply to
    // the child widgets.
    setStyleSheet(
        QStringLiteral("#sandboxFileCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(AppTheme::css(AppTheme::panelBg(dark)), AppTheme::css(divider)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);

    auto* tile = glyphLabel(kind.icon, color, 20, this);
    tile->setObjectName(QStringLiteral("fileKindTile"));
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    // setStyleSheet replaces the whole sheet, so the tile's present one is put in front to keep
    // it.
    tile->setStyleSheet(
        tile->styleSheet() +
        QStringLiteral(" background: %1; border-radius: 8px;").arg(AppTheme::css(color, 0.15)));
    row->addWidget(tile);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = new ElidedLabel(m_artifact.name, this);
    name->setObjectName(QStringLiteral("fileName"));
    QFont f = name->font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    name->setFont(f);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::onBg(dark))));
    texts->addWidget(name);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    auto* chip = new TextLabel(kind.label, this);
    chip->setObjectName(QStringLiteral("fileKindLabel"));
    // The ink is computed for this same tint, 0.15 of the colour over the panel background. Change
    // the strength in both places together, or the text is matched to a background that is not
    // there.
    chip->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 1px 5px;"
                       " font-size: 10px; font-weight: 600; }")
            .arg(AppTheme::css(AppTheme::chipInk(color, 0.15, AppTheme::panelBg(dark))),
                 AppTheme::css(color, 0.15)));
    // The kind keeps its width; in a narrow reply the muted words give way first.
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    meta->addWidget(chip);
    auto* origin = new ElidedLabel(QStringLiteral("sandbox output"), this);
    origin->setObjectName(QStringLiteral("fileOrigin"));
    origin->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: 11px; }").arg(AppTheme::css(AppTheme::muted(dark))));
    meta->addWidget(origin, 1);
    texts->addLayout(meta);
    row->addLayout(texts, 1);

    m_downloadButton = new IconButton(glyph::download, QStringLiteral("Save to Downloads"), this);
    m_downloadButton->setObjectName(QStringLiteral("saveToDownloads"));
    m_downloadButton->setColors(AppTheme::primary(dark), QColor(), 20);
    connect(m_downloadButton, &QToolButton::clicked, this, &SandboxFileCard::download);
    row->addWidget(m_downloadButton);
    // Button and ring both sit in the row and setBusy shows one of them at a time; the ring starts
    // hidden to match m_busy.
    m_spinner = new ProgressRing(20, 2.5, this);
    m_spinner->setObjectName(QStringLiteral("downloadSpinner"));
    m_spinner->hide();
    row->addWidget(m_spinner);
    row->addWidget(glyphLabel(glyph::openInNew, AppTheme::mutedMark(dark), 14, this));

    connect(this, &SandboxFileCard::downloadFinished, this,
            [this](const QString& saved, const QString& error) {
                // An empty error means success. The path is copied into the "Open" action, which
                // can run long after the signal's arguments are gone.
                if (error.isEmpty()) {
                    // Long enough to reach "Open"; it does not stay over the window for ever.
                    Snack::showAction(
                        this, QStringLiteral("Saved to ") + saved, QStringLiteral("Open"),
                        [saved] { openLocalFile(saved); }, kSavedSnackMs);
                } else {
                    Snack::show(this, QStringLiteral("Download failed: ") + error, 4000, true);
                }
                // Reached after success and failure alike, so the button comes back and a failed
                // save can be tried again.
                setBusy(false);
            });
}

void SandboxFileCard::download() {
    // The button is hidden during a save, but download() is public and can be called directly.
    if (m_busy)
        return;
    // Must come before the coroutine starts: it runs at once up to its first wait and could finish
    // within the call, and setting the flag afterwards would then leave the card busy for good.
    setBusy(true);
    // The user's backend session, provided to the screens they work in: a file of the backend
    // is fetched with their token.
    runDownload(this, lookup<BackendSession>(this), QUrl(m_artifact.url), SandboxDownloads::folder(),
                m_artifact.name);
}

// The only place that changes m_busy after construction, which keeps the flag and the visible
// widget in step.
void SandboxFileCard::setBusy(bool busy) {
    m_busy = busy;
    m_downloadButton->setVisible(!busy);
    m_spinner->setVisible(busy);
}

void SandboxFileCard::mouseReleaseEvent(QMouseEvent* event) {
    // Acting on release inside the card lets the user cancel by dragging off it before letting go.
    // The download button handles its own clicks, so they do not open the URL as well.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        const QUrl url(m_artifact.url, QUrl::StrictMode);
        // A URL without a scheme, such as a bare path, gives the browser nothing to go to, so the
        // click does nothing.
        if (url.isValid() && !url.scheme().isEmpty())
            openExternalUrl(url);
    }
    QFrame::mouseReleaseEvent(event);
}

} // namespace ks::inline widgets

#include "moc_sandbox_file_card.cpp"
