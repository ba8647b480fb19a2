#pragma once

#include "shared/host_path.h"

namespace ks::inline services {

// What this application relies on of the local sandbox container, which lives outside it:
// the engine set-up provisions it under these names, the probe checks it, the tool tester and
// the reply view reach it on loopback. Whatever takes its place must keep them.
namespace LocalSandbox {
inline constexpr char kContainerName[] = "ks-sandbox";
inline constexpr char kImage[] = "kestrova/ks-sandbox:standard";
// Honoured by the probe and the file links when the "sandbox_port" preference is set; the
// engine set-up and the settings section always use the default.
inline constexpr int kDefaultPort = 9090;
inline constexpr char kPortPreference[] = "sandbox_port";
// Status 200 while the sandbox is up; any other answer, or none, counts as down.
inline constexpr char kHealthPath[] = "/health";
// The sandbox's tool server over HTTP with server-sent events.
inline constexpr char kToolServerPath[] = "/sse";
// GET kFilesPath + a path: the file at that path below the shared folder.
inline constexpr char kFilesPath[] = "/files/";
// The folder inside the container that is the host's shared folder.
inline constexpr const char* kSharedFolder = HostPath::kSandboxRoot;
} // namespace LocalSandbox

} // namespace ks::inline services
