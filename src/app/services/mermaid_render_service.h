#pragma once

#include "services/mermaid_page.h"
#include "shared/errors.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline shared {
class AppServices;
}

namespace ks::inline services {

// A diagram that could not be rendered off screen; the text form is the message.
class MermaidRenderException : public KsError {
public:
    explicit MermaidRenderException(QString message) : message(std::move(message)) {}
    QString toString() const override;

    QString message;
};

// Turns Mermaid source into SVG markup or a base64 PNG without showing anything, on the
// warm diagram host page (always the light palette). Requests run strictly one after
// another in the order they were made, whether the one before succeeded or not.
class MermaidRenderService {
public:
    // The process-wide face of the one `AppServices` owns; it draws on the page owned with it.
    explicit MermaidRenderService(AppServices& services);
    static MermaidRenderService& instance();

    QCoro::Task<QString> renderSvg(QString source);
    QCoro::Task<QString> renderPngBase64(QString source);

    // The scripts the page is asked to run (tests read them).
    static QString svgScript();
    static QString measureScript();
    static QString themeVarsJson();

    static constexpr int kLimitMs = 30'000;

private:
    QCoro::Task<QString> render(QString source, bool png);

    MermaidPage& m_page;
};

} // namespace ks::inline services
