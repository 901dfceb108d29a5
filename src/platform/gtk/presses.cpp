// Presses of the left button on a label, the panel or a button, raised as the control's
// pressed event.
#include <gtk/gtk.h>

#include "platform/gtk/gtk_controls.h"

namespace qox {

namespace {

int KeyState(guint state) {
  return ((state & GDK_CONTROL_MASK) ? kKeyCtrl : 0) | ((state & GDK_SHIFT_MASK) ? kKeyShift : 0) |
         ((state & GDK_MOD1_MASK) ? kKeyAlt : 0);
}

gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& c = *static_cast<ControlRecord*>(data);
  // GDK's own double- and triple-press events have no counterpart here.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button != 1) return FALSE;
  // The double-click event: nothing is bound to it.
  if (CurrentWindow() && CurrentWindow()->pressIsDoubleClick) return FALSE;
  int x = static_cast<int>(event->x);
  int y = static_cast<int>(event->y);
  if (c.spec->kind == ControlKind::kLabel &&
      std::get<LabelSettings>(c.spec->settings).border == Border::kSingle) {
    x -= 1;  // client coordinates lie inside the border
    y -= 1;
  }
  return RaisePressed(c, x, y, KeyState(event->state)) ? FALSE : TRUE;
}

}  // namespace

void ListenForPresses(GtkWidget* widget, ControlRecord& c) {
  gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButtonPress), &c);
}

}  // namespace qox
