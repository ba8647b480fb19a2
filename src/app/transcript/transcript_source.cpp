/*
 * The default pin(), for conversations without notes: its task fails.
 */
#include "transcript/transcript_source.h"

#include <stdexcept>

namespace ks::inline transcript {

QCoro::Task<QString> TranscriptSource::pin(QString messageId) {
    Q_UNUSED(messageId);
    throw std::logic_error("This conversation keeps no notes");
    // Never reached, but makes this a coroutine, so the exception goes to the awaiter.
    co_return QString();
}

} // namespace ks::inline transcript

#include "moc_transcript_source.cpp"
