#include "backend_standin.h"

namespace ks::inline standin {

// The three public IP-geolocation services, each in its own answer format, under
// "/geo/1", "/geo/2" and "/geo/3" (point KS_GEO_URL_1..3 there). Tests script other answers.
namespace KS_STANDIN_UNIT {
namespace {
using Params = BackendStandin::Params;

void install(BackendStandin& s) {
    s.route("GET", QStringLiteral("/geo/1/json"), [](const HttpRequest&, const Params&, HttpResponder* r) {
        r->respondJson(200, R"({"status":"success","country":"Netherlands","countryCode":"NL",)"
                            R"("city":"Amsterdam","lat":52.3676,"lon":4.9041})");
    });
    s.route("GET", QStringLiteral("/geo/2/json"), [](const HttpRequest&, const Params&, HttpResponder* r) {
        r->respondJson(200, R"({"ip":"192.0.2.1","city":"Amsterdam","region":"North Holland",)"
                            R"("country":"NL","country_code":"NL","loc":"52.3676,4.9041"})");
    });
    s.route("GET", QStringLiteral("/geo/3/json"), [](const HttpRequest&, const Params&, HttpResponder* r) {
        r->respondJson(200, R"({"ip":"192.0.2.1","city":"Amsterdam","country_name":"Netherlands",)"
                            R"("country_code":"NL","latitude":52.3676,"longitude":4.9041})");
    });
}
} // namespace

KS_STANDIN_MODULE(geolocation, install)
} // namespace KS_STANDIN_UNIT

} // namespace ks::inline standin
