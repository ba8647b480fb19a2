#pragma once

#include "shared/errors.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace ks::inline services {

// A diagram that could not be rendered off screen; the text form is the message.
class MermaidRenderException : public KsError {
public:
    explicit MermaidRenderException(QString message) : message(std::move(message)) {}
    QString toString() const override;

    QString message;
};

// Turns Mermaid source into SVG markup or a base64 PNG without showing anything, in an
// off-screen web view on the diagram host page (always the light palette). Requests run
// strictly one after another, each in its own view, whether the one before succeeded or not.
class MermaidRenderService : public QObject {
    Q_OBJECT
public:
    // The process-wide face of the one `AppServices` owns.
    static MermaidRenderService& instance();
    MermaidRenderService() = default;

    QCoro::Task<QString> renderSvg(QString source);
    QCoro::Task<QString> renderPngBase64(QString source);

    // The scripts the page is asked to run (tests read them).
    static QString svgScript();
    static QString measureScript();
    static QString themeVarsJson();

Q_SIGNALS:
    void turnPassed();

private:
    QCoro::Task<QString> queued(QString source, bool png);
    QCoro::Task<QString> render(QString source, bool png);
    void passTurn();

    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
};

} // namespace ks::inline services
