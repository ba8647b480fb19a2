/*
 * Puts a waiting prefill into the text field, replacing what the field held, and then clears it in
 * the chat so that it is not taken twice.
 */
#include "chat/composer_prefill.h"

#include "chat_state/chat_cubit.h"

#include <QPlainTextEdit>
#include <QTextCursor>

namespace ks::inline chat {

bool takeComposerPrefill(ChatCubit& chat, QPlainTextEdit& field) {
    const std::optional<QString> text = chat.composerPrefill();
    // An empty prefill counts as none and is left as it is in the chat.
    if (!text || text->isEmpty())
        return false;
    field.setPlainText(*text);
    // textCursor() returns a copy, so the moved caret has to be set back on the field.
    QTextCursor cursor = field.textCursor();
    cursor.movePosition(QTextCursor::End);
    field.setTextCursor(cursor);
    chat.setComposerPrefill(std::nullopt);
    return true;
}

} // namespace ks::inline chat
