#pragma once

#include "markdown/markdown_elements.h"
#include "widgets/markdown_body.h"

#include <QList>
#include <QString>

class QLayoutItem;

namespace ks::inline widgets {

// What the body keeps of each piece, for the files the body is written in: the screens that show
// a body do not see it, nor the engine's records it holds.
struct MarkdownBody::PieceView {
    qsizetype start = 0;
    QString markdown; // the block's source, from its start to the next block's
    QString definitions;
    // What of the markdown may hold link reference definitions; empty when nothing does.
    QString ownDefinitions;
    bool list = false;
    bool open = false;
    // The piece's view; none while it is far from the screen, where `slot` keeps its room.
    QWidget* view = nullptr;
    QLayoutItem* slot = nullptr;
    // The height its view had at a width, kept once the view was let go.
    int measuredWidth = -1;
    int measuredHeight = 0;
    // The height estimated for its elements at a width, until they change.
    mutable int estimatedWidth = -1;
    mutable int estimatedHeight = 0;
    QList<MdElement> elements;
    QList<QWidget*> widgets; // one per element
    // A paragraph at the end of the prose, rendered from here on alone as text arrives: where
    // that starts in its markdown (-1: it is rendered whole), in its text and in its outline.
    qsizetype openAt = -1;
    int openText = 0;
    qsizetype openOutline = 0;
    // The markdown is not searched for a later start before it is this long.
    qsizetype nextCut = 0;
};

} // namespace ks::inline widgets
