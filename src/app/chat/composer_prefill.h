#pragma once

class QPlainTextEdit;

namespace ks::inline chat {

class ChatCubit;

// Moves the chat's waiting composer prefill into `field`, caret at its end, and clears it in
// the chat. False when nothing was waiting.
bool takeComposerPrefill(ChatCubit& chat, QPlainTextEdit& field);

} // namespace ks::inline chat
