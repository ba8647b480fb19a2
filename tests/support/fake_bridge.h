#pragma once

#include "shared/json.h"

#include <QString>
#include <vector>

namespace ks::inline testing {

// The stand-in bridge program (tools/fake-bridge): a small Node program that answers
// /health, records how it was started and, on request, exits at once, hangs or reports its
// backend connection. Its behaviour is chosen through environment variables, which the
// bridge manager passes on to it.
namespace FakeBridge {
// The folder that holds mcp_server/bin/server.js: usable as a development root.
QString sourceRoot();
// Places the fake in `dir` under the name the manager looks for beside the program.
void installInto(const QString& dir);
// One JSON object per start, in order: pid, argv, cwd, env (its KS_* variables).
std::vector<Json> records(const QString& recordFile);
// The behaviour of the next starts: "serve", "exit", "hang" or "silent".
void setMode(const QString& mode);
} // namespace FakeBridge

} // namespace ks::inline testing
