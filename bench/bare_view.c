/* The floor of the benchmark: the least a WebKitGTK program can do to show the same pages.
 * bare_view BASE COUNT [related|independent] [sandbox|plain] [composited|never]: COUNT views
 * of BASE/rj/N.htm in one window, the first one shown; with "sandbox" the web process runs
 * sandboxed, and with "never" the views draw with hardware acceleration policy never, both as
 * the client's do. */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int count = atoi(argv[2]);
  const gboolean related = argc < 4 || strcmp(argv[3], "related") == 0;
  gtk_init(NULL, NULL);
  if (argc > 4 && strcmp(argv[4], "sandbox") == 0)
    webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 745);
  GtkWidget* stack = gtk_stack_new();
  gtk_container_add(GTK_CONTAINER(window), stack);
  const gboolean never = argc > 5 && strcmp(argv[5], "never") == 0;
  WebKitWebView* first = NULL;
  for (int n = 1; n <= count; ++n) {
    WebKitWebView* view = WEBKIT_WEB_VIEW(
        first && related ? webkit_web_view_new_with_related_view(first) : webkit_web_view_new());
    if (!first) first = view;
    if (never)
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    char* uri = g_strdup_printf("%s/rj/%d.htm", argv[1], n == 1 ? 2 : (n == 2 ? 1 : n));
    webkit_web_view_load_uri(view, uri);
    g_free(uri);
    gtk_container_add(GTK_CONTAINER(stack), GTK_WIDGET(view));
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
