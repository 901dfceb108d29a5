#include "platform/message_box.h"

#include <gtk/gtk.h>

#include "platform/gtk/gtk_controls.h"

namespace qox {

namespace {

gboolean KeepOpen(GtkWidget*, GdkEvent*, gpointer) {
  return TRUE;
}

void StopClose(GtkDialog* dialog, gpointer) {
  g_signal_stop_emission_by_name(dialog, "close");
}

// GtkDialog answers a close request of the window manager with a delete response of its
// own before any delete handler can keep the box open; a question box ends only by an answer.
void IgnoreDeleteResponse(GtkDialog* dialog, gint response, gpointer) {
  if (response == GTK_RESPONSE_DELETE_EVENT) g_signal_stop_emission_by_name(dialog, "response");
}

// Nothing for the window manager to offer but moving the box: closed or minimised, it would
// leave the blocked main window behind it.
void OfferOnlyMove(GtkWidget* dialog, gpointer) {
  gdk_window_set_functions(gtk_widget_get_window(dialog), GDK_FUNC_MOVE);
}

// Some window managers offer minimising all the same; the box comes straight back.
gboolean StayInSight(GtkWidget* dialog, GdkEventWindowState* event, gpointer) {
  if (event->changed_mask & event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)
    gtk_window_present(GTK_WINDOW(dialog));
  return FALSE;
}

// A new reference to the active top-level window of ours, if any.
GtkWindow* ActiveWindow() {
  g_autoptr(GList) all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) return GTK_WINDOW(g_object_ref(l->data));
  return nullptr;
}

const char* IconName(int style) {
  switch (style & 0xF0) {
    case kBoxIconStop:
      return "dialog-error";
    case kBoxIconQuestion:
      return "dialog-question";
    case 0x30:
      return "dialog-warning";
    case 0x40:
      return "dialog-information";
    default:
      return nullptr;
  }
}

}  // namespace

void PresentWhenMapped(GtkWidget* dialog) {
  g_signal_connect(dialog, "map-event", G_CALLBACK(+[](GtkWidget* mapped, GdkEvent*, gpointer) {
                     gtk_window_present(GTK_WINDOW(mapped));
                     return FALSE;
                   }),
                   nullptr);
}

int ShowMessageBox(const char* text, int style, const char* title) {
  const bool yesNo = (style & 0x0F) == kBoxYesNo;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                             yesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text);
  if (!dialog) return kAnswerNone;
  gtk_window_set_title(GTK_WINDOW(dialog), title ? title : "信息：");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  if (const char* icon = IconName(style)) {
    // GTK 3's message dialog shows no icon unless it is given one.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    gtk_widget_show(image);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (yesNo) {
    // Yes is the default button; the box has no way out but Yes or No, Esc included.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES));
    g_signal_connect(dialog, "close", G_CALLBACK(StopClose), nullptr);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(KeepOpen), nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(IgnoreDeleteResponse), nullptr);
    gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
    g_signal_connect(dialog, "realize", G_CALLBACK(OfferOnlyMove), nullptr);
    g_signal_connect(dialog, "window-state-event", G_CALLBACK(StayInSight), nullptr);
  } else {
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  PresentWhenMapped(dialog);
  g_autoptr(GtkWindow) wasActive = ActiveWindow();
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // The window that was active gets the keyboard back; without a window manager nobody
  // else would give it back and the focus would be left on the root window.
  if (wasActive) gtk_window_present(wasActive);
  switch (response) {
    case GTK_RESPONSE_YES:
      return kAnswerYes;
    case GTK_RESPONSE_NO:
      return kAnswerNo;
    default:
      return kAnswerNone;
  }
}

}  // namespace qox
