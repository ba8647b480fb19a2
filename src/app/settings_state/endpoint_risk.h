#pragma once

#include <QString>
#include <array>
#include <optional>

namespace ks::inline settings {

// How exposed an inference endpoint's transport is. Only plain http is judged; https and
// addresses without a scheme count as secure; a plain-http address whose host cannot be made
// out counts as public.
enum class EndpointRisk { secure, loopback, privateNetwork, publicInternet };

namespace EndpointRiskCheck {
EndpointRisk assess(const QString& url);
// The four numbers of a dotted IPv4 host (each part an ordinary integer text, "0x" hex
// included, from 0 to 255), or none.
std::optional<std::array<int, 4>> ipv4(const QString& host);
} // namespace EndpointRiskCheck

} // namespace ks::inline settings
