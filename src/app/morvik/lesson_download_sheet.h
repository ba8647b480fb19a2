#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ks::inline morvik {

// The sheet from the bottom edge that offers a lesson's exports: the Markdown file now (for
// the current level or all three), or a PDF, an image or a video made by the agent.
namespace LessonDownloadSheet {
// `onAction` gets "markdown" (with the all-levels switch) or the kind "PDF", "image" or
// "video"; it runs after the sheet has closed.
void open(QWidget* window, const QString& title, const QString& level, bool dark,
          std::function<void(const QString& action, bool allLevels)> onAction);
} // namespace LessonDownloadSheet

} // namespace ks::inline morvik
