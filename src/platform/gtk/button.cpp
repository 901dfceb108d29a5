// Push buttons, each in a window of its own like the labels.
#include <gtk/gtk.h>

#include "platform/gtk/gtk_controls.h"

namespace qox {

namespace {

// Push buttons keep to their 25-pixel height only with the theme's padding taken away.
void StyleSmallButton(GtkWidget* button) {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        p,
        "button.qox-small { min-height: 0; min-width: 0; padding: 0 2px;"
        " font: 12px \"WenQuanYi Micro Hei\", \"Noto Sans CJK SC\", sans-serif; }",
        -1, nullptr);
    return p;
  }();
  GtkStyleContext* style = gtk_widget_get_style_context(button);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, "qox-small");
}

void OnButtonClicked(GtkButton*, gpointer data) {
  RaiseEvent(*static_cast<ControlRecord*>(data));
}

}  // namespace

GtkWidget* CreateButton(ControlRecord& c) {
  GtkWidget* box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), TRUE);
  GtkWidget* button = gtk_button_new_with_label(std::get<ButtonSettings>(c.spec->settings).caption);
  gtk_widget_set_focus_on_click(button, TRUE);
  StyleSmallButton(button);
  gtk_container_add(GTK_CONTAINER(box), button);
  g_signal_connect(button, "clicked", G_CALLBACK(OnButtonClicked), &c);
  ListenForPresses(button, c);
  c.inner = button;
  return box;
}

}  // namespace qox
