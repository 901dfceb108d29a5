// A download asks the user where to save it before anything is written, and only the shown
// view may ask. The file is received under a temporary name beside the chosen one and renamed
// when complete, so a failed or cancelled transfer never touches a file that was there.
#include <glib/gstdio.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/gtk/gtk_controls.h"
#include "platform/gtk/page_guards.h"

namespace qox {

namespace {

constexpr char kState[] = "qox-download";

struct Download {
  bool asking = false;  // this download may ask, or its question is open
  bool failed = false;
  GtkWidget* chooser = nullptr;
  std::string partial;  // our own file, beside the target, once chosen
  std::string target;
};

// One question at a time; a download that starts meanwhile is dropped.
bool g_questionOpen = false;

Download* StateOf(WebKitDownload* download) {
  return static_cast<Download*>(g_object_get_data(G_OBJECT(download), kState));
}

void EndQuestion(Download* d) {
  d->asking = false;
  g_questionOpen = false;
  if (GtkWidget* chooser = d->chooser) {
    d->chooser = nullptr;
    gtk_widget_destroy(chooser);
  }
}

// The chosen name gets a file of our own beside it, made here and so never one that was there.
bool ReceiveBeside(WebKitDownload* download, Download* d, const char* target) {
  std::string partial;
  const int fd = CreateTemporaryBeside(target, 0600, &partial);
  if (fd < 0) return false;
  close(fd);
  g_autofree gchar* uri = g_filename_to_uri(partial.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    g_unlink(partial.c_str());
    return false;
  }
  d->partial = partial;
  d->target = target;
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  return true;
}

void OnChooserResponse(GtkDialog* chooser, int response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  Download* d = StateOf(download);
  gchar* target = response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))
                      : nullptr;
  const bool receiving = target && !d->failed && ReceiveBeside(download, d, target);
  g_free(target);
  EndQuestion(d);
  if (!receiving) webkit_download_cancel(download);
}

// The main window went while the question was open.
void OnChooserDestroy(GtkWidget*, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  Download* d = StateOf(download);
  if (!d->asking) return;
  d->chooser = nullptr;
  EndQuestion(d);
  webkit_download_cancel(download);
}

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
  Download* d = StateOf(download);
  // Handled either way: the engine never picks a place of its own.
  if (!d->asking || d->chooser) {
    webkit_download_cancel(download);
    return TRUE;
  }
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  GtkWindow* parent = top && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  GtkWidget* chooser =
      gtk_file_chooser_dialog_new("保存文件", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "取消",
                                  GTK_RESPONSE_CANCEL, "保存", GTK_RESPONSE_ACCEPT, nullptr);
  d->chooser = chooser;
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!folder || !g_file_test(folder, G_FILE_TEST_IS_DIR)) folder = g_get_home_dir();
  gtk_file_chooser_set_current_folder(files, folder);
  gtk_file_chooser_set_current_name(files, CleanDownloadName(suggested ? suggested : "").c_str());
  PresentWhenMapped(chooser);
  g_signal_connect(chooser, "response", G_CALLBACK(OnChooserResponse), download);
  g_signal_connect(chooser, "destroy", G_CALLBACK(OnChooserDestroy), download);
  gtk_widget_show(chooser);
  return TRUE;
}

void OnFailed(WebKitDownload* download, GError*, gpointer) {
  StateOf(download)->failed = true;
}

void OnFinished(WebKitDownload* download, gpointer) {
  Download* d = StateOf(download);
  if (d->asking) EndQuestion(d);
  if (!d->partial.empty()) {
    // A complete file that cannot take its name stays under the temporary one.
    if (d->failed)
      g_unlink(d->partial.c_str());
    else
      g_rename(d->partial.c_str(), d->target.c_str());
  }
  g_object_unref(download);
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* d = new Download;
  g_object_set_data_full(G_OBJECT(download), kState, d,
                         [](gpointer p) { delete static_cast<Download*>(p); });
  g_object_ref(download);
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(OnFailed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(OnFinished), nullptr);
  WebKitWebView* view = webkit_download_get_web_view(download);
  // Only the view on screen may ask: a hidden page's download is nobody's choice.
  if (!view || !gtk_widget_get_mapped(GTK_WIDGET(view)) || g_questionOpen) {
    webkit_download_cancel(download);
    return;
  }
  d->asking = true;
  g_questionOpen = true;
}

}  // namespace

void AskBeforeDownloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
}

}  // namespace qox
