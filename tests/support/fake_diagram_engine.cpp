#include "support/fake_diagram_engine.h"

namespace ks::inline testing {

namespace {
FakeDiagramSurface* g_last = nullptr;

DiagramWebSurface* createFake(bool, QWidget* parent) {
    g_last = new FakeDiagramSurface(parent);
    return g_last;
}
void noWarmUp() {}
const KsWebEngineApi kFakeApi{kKsWebEngineApiVersion, &createFake, &fakeDiagramPageUrl, &noWarmUp};
} // namespace

FakeDiagramSurface* FakeDiagramSurface::last() {
    return g_last;
}

void FakeDiagramSurface::forgetLast() {
    g_last = nullptr;
}

void useFakeDiagramEngine() {
    DiagramEngine::setApiForTesting(&kFakeApi);
}

QUrl fakeDiagramPageUrl() {
    return QUrl(QStringLiteral("ks-mermaid://host/mermaid_learn.html"));
}

} // namespace ks::inline testing
