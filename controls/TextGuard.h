#pragma once

class QContextMenuEvent;
class QEvent;
class QLineEdit;

namespace controls {

// For edits whose text only their key rules may change: the context menu offers Copy and
// Select All alone, and the X11 selection is not pasted with the middle button. Returns
// true when the event was one of those and is done with.
bool guardTextEvent(QLineEdit* edit, QEvent* event);

}  // namespace controls
