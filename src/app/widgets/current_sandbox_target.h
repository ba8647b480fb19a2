#pragma once

#include "markdown/markdown_preparation.h"

namespace ks::inline widgets {

// Where sandbox files are fetched from now: the sandbox's port and mode as the machine's services
// have them, and the backend's address.
SandboxTarget currentSandboxTarget();

} // namespace ks::inline widgets
