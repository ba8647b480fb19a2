#pragma once

#include "markdown/markdown_elements.h"

namespace ks::inline widgets {

// The look markdown is rendered in: the active theme's colours in its light or dark variant, and
// the application's fonts.
MdLook markdownLook(bool dark);

} // namespace ks::inline widgets
