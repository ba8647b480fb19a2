#pragma once

#include "services/audio_capture.h"

namespace ks::inline services {

// The audio library, loaded on first use and kept; none when it cannot be loaded.
const KsAudioEngineApi* loadAudioEngine();

} // namespace ks::inline services
