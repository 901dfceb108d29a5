// The header panel: a plain coloured window that takes presses.
#include <gtk/gtk.h>

#include "platform/gtk/gtk_controls.h"

namespace qox {

namespace {

gboolean DrawPanel(GtkWidget*, cairo_t* cr, gpointer data) {
  SetRgbSource(cr, static_cast<ControlRecord*>(data)->backColor);
  cairo_paint(cr);
  // TRUE ends the draw signal here, so GTK's default handler does not run afterwards.
  return TRUE;
}

}  // namespace

GtkWidget* CreatePanel(ControlRecord& c) {
  c.backColor = std::get<PanelSettings>(c.spec->settings).backColor;
  GtkWidget* box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), TRUE);
  gtk_widget_set_app_paintable(box, TRUE);
  gtk_widget_set_can_focus(box, c.spec->tabStop);
  // The draw and press handlers keep the address of c, so the record must not move or be freed
  // while the widget lives.
  g_signal_connect(box, "draw", G_CALLBACK(DrawPanel), &c);
  ListenForPresses(box, c);
  return box;
}

}  // namespace qox
