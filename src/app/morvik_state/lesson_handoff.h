#pragma once

#include "models/attachment_draft.h"
#include "shared/host_path.h"

#include <QString>
#include <optional>

namespace ks::inline morvik {

struct MorvikTopic;

// How a lesson leaves the viewer: facet labels and icons, the attachment of one facet, the
// Markdown file name, the requests that ask the agent for other exports, and where a
// lesson's code source may be opened.
namespace LessonHandoff {

inline constexpr int kMaxFacetChars = 49152;

QString _facetLabel(const QString& key);
char16_t _facetIcon(const QString& key);

// The level's text of a facet as it is handed over: the diagram source for "diagrams", the
// code for "code", the content for every other facet.
std::optional<QString> facetText(const MorvikTopic& topic, const QString& key, const QString& level);
// The text cut to what one attachment may carry: at most 49152 UTF-16 units, never inside a
// character, and within the chat's byte limit for text attachments, marker included.
QString cutForAttachment(const QString& trimmedText);
std::optional<AttachmentDraft> _facetAttachment(const QString& lessonTitle, const MorvikTopic& topic,
                                                const QString& key, const QString& level);

// "Graphs & Trees!" → "graphs-trees.md"; only punctuation → "topic.md".
QString exportFileName(const QString& title);
// The prefilled request of a "PDF", "image" or "video" export.
QString delegateRequest(const QString& kind, const QString& title, const QString& level);

// The relative path of a "code://path[:line]" source; none when nothing is left.
std::optional<QString> _codeRelPath(const QString& url);
// The project folder and a relative path joined in the host's style.
QString _joinHost(const QString& root, const QString& relativePath, HostPath::Style style);
// The file a code source may open: below the project's folder once normalised, with no ".."
// piece, and, when it exists here, not leading out of the folder through a link. None
// otherwise.
std::optional<QString> codeSourcePath(const QString& root, const QString& relativePath,
                                      HostPath::Style style);

} // namespace LessonHandoff

} // namespace ks::inline morvik
