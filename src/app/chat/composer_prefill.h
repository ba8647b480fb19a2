#pragma once

class ChatCubit;
class QPlainTextEdit;

// Moves the chat's waiting composer prefill into `field`, caret at its end, and clears it in
// the chat. False when nothing was waiting.
bool takeComposerPrefill(ChatCubit& chat, QPlainTextEdit& field);
