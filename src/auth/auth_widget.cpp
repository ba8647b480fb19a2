/*
 * Turns the cubit's state into one child screen at a time. The constructor connects stateChanged
 * to rebuild and also runs it once, so the present state shows without waiting for a change.
 * Rebuild drops the old screen, picks a builder or a default page by the type held in the state,
 * and puts the result into the layout. Buttons on the default screens call the cubit, and a state
 * change there leads back to rebuild.
 */
#include "auth/auth_widget.h"

#include "auth/auth_cubit.h"
#include "ui/network_image_view.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace ks::inline auth {

namespace {
QWidget* page(QWidget* parent, const char* name) {
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    w->setBackgroundRole(QPalette::Window);
    w->setAutoFillBackground(true);
    return w;
}

QVBoxLayout* centredColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(16);
    return column;
}

QLabel* centredText(const QString& text, QWidget* parent) {
    auto* label = new TextLabel(text, parent);
    // Error texts come from outside (a sign-in page, a server): never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

// A font sized in pixels reports a point size of -1, so the factor then goes to the pixel size:
// 1.6 turns 10 pt into 16 pt, or 20 px into 32 px.
QFont scaled(QFont f, qreal factor, QFont::Weight weight) {
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    else
        f.setPixelSize(int(f.pixelSize() * factor));
    f.setWeight(weight);
    return f;
}

QWidget* progressPage(QWidget* parent) {
    QWidget* w = page(parent, "authProgressPage");
    centredColumn(w)->addWidget(new ProgressRing(40, 4, w), 0, Qt::AlignCenter);
    return w;
}

// While the browser sign-in runs: the product, a progress ring, what to do, and Cancel.
QWidget* defaultAwaitingBrowserScreen(const AuthAwaitingBrowser& state, QPointer<AuthCubit> cubit,
                                      QWidget* parent) {
    QWidget* w = page(parent, "awaitingBrowserScreen");
    QVBoxLayout* column = centredColumn(w);
    auto* logo = new NetworkImageView(QSize(72, 72), 16, w);
    logo->setObjectName(QStringLiteral("productLogo"));
    logo->setUrl(QUrl(state.logoUrl));
    column->addWidget(logo, 0, Qt::AlignHCenter);
    QLabel* name = centredText(state.appName, w);
    name->setFont(scaled(w->font(), 1.6, QFont::Bold));
    column->addWidget(name);
    column->addWidget(new ProgressRing(32, 3, w), 0, Qt::AlignHCenter);
    column->addWidget(centredText(
        QStringLiteral("A browser window has been opened.\nComplete sign-in there to continue."), w));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), w);
    cancel->setFlat(true);
    // A text button: the shell's style sheet draws it without the raised fill.
    cancel->setProperty("ksVariant", QStringLiteral("text"));
    cancel->setCursor(Qt::PointingHandCursor);
    // The page is the context object, so the connection ends with it; the guarded pointer covers a
    // cubit that is deleted while the page still stands.
    QObject::connect(cancel, &QPushButton::clicked, w, [cubit] {
        if (cubit)
            cubit->cancelSignIn();
    });
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    return w;
}

// After a failed sign-in: the error icon, the failure's text and "Try again".
QWidget* defaultErrorScreen(const AuthError& state, QPointer<AuthCubit> cubit, QWidget* parent) {
    QWidget* w = page(parent, "authErrorScreen");
    QVBoxLayout* column = centredColumn(w);
    auto* icon = new TextLabel(w);
    icon->setObjectName(QStringLiteral("errorIcon"));
    // The platform's error icon is red in every style; no colour of our own is needed.
    icon->setPixmap(w->style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* message = centredText(state.message, w);
    message->setObjectName(QStringLiteral("errorMessage"));
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A wrapped label in a centred column can be squeezed narrow; 420 to 560 pixels keeps a long
    // failure text in readable lines.
    message->setMinimumWidth(420);
    message->setMaximumWidth(560);
    column->addWidget(message, 0, Qt::AlignHCenter);
    auto* retry = new QPushButton(QStringLiteral("Try again"), w);
    retry->setDefault(true);
    retry->setCursor(Qt::PointingHandCursor);
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without an awaiter, so the click handler returns at its first suspension.
    QObject::connect(retry, &QPushButton::clicked, w, [cubit] {
        if (cubit)
            cubit->signInWithGoogle();
    });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return w;
}
} // namespace

AuthWidget::AuthWidget(AuthCubit* cubit, Builder authenticatedBuilder, Builder unauthenticatedBuilder,
                       QWidget* parent)
    : QWidget(parent), authenticatedBuilder(std::move(authenticatedBuilder)),
      unauthenticatedBuilder(std::move(unauthenticatedBuilder)), m_cubit(cubit),
      m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_cubit)
        connect(m_cubit, &CubitBase::stateChanged, this, &AuthWidget::rebuild);
    rebuild();
}

// Nothing is reused: even a state of the same type gets a new widget, so whatever the old screen
// held, such as a text selection, is gone.
void AuthWidget::rebuild() {
    if (m_screen) {
        m_layout->removeWidget(m_screen);
        m_screen->hide();
        // Deferred, because a click on a button of this very screen can lead here, and that
        // button's signal must return before the button is destroyed.
        m_screen->deleteLater();
    }
    QWidget* next = nullptr;
    if (!m_cubit) {
        next = progressPage(this);
    } else {
        const AuthState& state = m_cubit->state();
        // The builders get this widget as the parent for their view. AuthInitial has no branch of
        // its own and ends at the progress page.
        if (std::holds_alternative<AuthUnauthenticated>(state))
            next = unauthenticatedBuilder ? unauthenticatedBuilder(this) : nullptr;
        else if (std::holds_alternative<AuthAuthenticated>(state))
            next = authenticatedBuilder ? authenticatedBuilder(this) : nullptr;
        else if (auto* awaiting = std::get_if<AuthAwaitingBrowser>(&state))
            next = defaultAwaitingBrowserScreen(*awaiting, m_cubit, this);
        else if (auto* error = std::get_if<AuthError>(&state))
            next = defaultErrorScreen(*error, m_cubit, this);
        else
            next = progressPage(this);
    }
    // An absent builder, or one that returned null, gets a blank page, so m_screen and the layout
    // have a widget after each rebuild.
    if (!next)
        next = page(this, "emptyAuthPage");
    m_screen = next;
    m_layout->addWidget(next);
    next->show();
}

} // namespace ks::inline auth

#include "moc_auth_widget.cpp"
