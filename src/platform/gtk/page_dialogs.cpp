// A page's alert, confirm, prompt and leave-page question as modal windows of the program. The
// engine would draw them inside the view, where a hidden view's question is never seen and,
// as the views share one web process, holds up every page.
#include <string>

#include "platform/gtk/gtk_controls.h"
#include "platform/gtk/page_guards.h"

namespace qox {

namespace {

struct PageQuestion {
  WebKitScriptDialog* script = nullptr;
  GtkWidget* entry = nullptr;  // prompt only
  GtkWindow* parent = nullptr;
  bool parentWasActive = false;
};

void OnResponse(GtkDialog* dialog, int response, gpointer data) {
  auto* q = static_cast<PageQuestion*>(data);
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(q->script)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(q->script, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Not set, the page's prompt() returns null, as for Cancel.
      if (ok)
        webkit_script_dialog_prompt_set_text(q->script, gtk_entry_get_text(GTK_ENTRY(q->entry)));
      break;
    default:
      break;
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also when the main window goes first: the page gets its answer (Cancel) either way.
void OnDestroy(GtkWidget*, gpointer data) {
  auto* q = static_cast<PageQuestion*>(data);
  webkit_script_dialog_close(q->script);
  webkit_script_dialog_unref(q->script);
  // Without a window manager nobody else gives the keyboard back to the main window.
  if (q->parent) {
    if (q->parentWasActive) gtk_window_present(q->parent);
    g_object_remove_weak_pointer(G_OBJECT(q->parent), reinterpret_cast<gpointer*>(&q->parent));
  }
  delete q;
}

std::string HostOf(const char* uri) {
  std::string host;
  if (GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr) {
    if (const char* h = g_uri_get_host(parsed)) host = h;
    g_uri_unref(parsed);
  }
  return host;
}

const char* MessageOf(WebKitScriptDialog* script) {
  const char* message = webkit_script_dialog_get_message(script);
  return message ? message : "";
}

gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* script, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  // The page's text is shown as it is: "%s", never markup.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
      MessageOf(script));
  if (!dialog) return FALSE;
  auto* q = new PageQuestion;
  q->script = webkit_script_dialog_ref(script);
  q->parent = parent;
  if (parent) {
    q->parentWasActive = gtk_window_is_active(parent);
    g_object_add_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&q->parent));
  }
  gtk_window_set_title(GTK_WINDOW(dialog), HostOf(webkit_web_view_get_uri(view)).c_str());
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    q->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(q->entry), webkit_script_dialog_prompt_get_default_text(script));
    gtk_entry_set_activates_default(GTK_ENTRY(q->entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                     q->entry, FALSE, FALSE, 0);
    gtk_widget_show(q->entry);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  PresentWhenMapped(dialog);
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), q);
  g_signal_connect(dialog, "destroy", G_CALLBACK(OnDestroy), q);
  gtk_widget_show(dialog);
  if (q->entry) gtk_widget_grab_focus(q->entry);
  return TRUE;
}

// Handled without a window: the page gets the answer of Cancel at once.
gboolean OnSilencedDialog(WebKitWebView*, WebKitScriptDialog*, gpointer) {
  return TRUE;
}

}  // namespace

void ShowPageDialogsAsWindows(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), nullptr);
}

void SilencePageDialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(OnSilencedDialog), nullptr);
}

}  // namespace qox
