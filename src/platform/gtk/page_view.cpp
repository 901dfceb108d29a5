// The page view: one WebKit web view per control. All views relate to the first one made,
// so the ten share one web process instead of starting ten.
#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>

#include "platform/gtk/gtk_controls.h"
#include "platform/gtk/page_guards.h"
#include "platform/gtk/page_view_hook.h"

namespace qox {

namespace {

WebKitWebView* g_firstView = nullptr;
int g_viewsMade = 0;

// Text sizes from smallest to largest.
constexpr double kTextZoom[] = {0.7, 0.85, 1.0, 1.15, 1.3};

WebKitWebContext* MakeWebContext() {
  g_autofree gchar* data = g_build_filename(g_get_user_data_dir(), "qox", nullptr);
  g_autofree gchar* cache = g_build_filename(g_get_user_cache_dir(), "qox", nullptr);
  // The service's login cookies live here: the user's alone, also in a folder made before.
  for (const gchar* folder : {data, cache}) {
    g_mkdir_with_parents(folder, 0700);
    g_chmod(folder, 0700);
  }
  g_autoptr(WebKitWebsiteDataManager) manager = webkit_website_data_manager_new(
      "base-data-directory", data, "base-cache-directory", cache, nullptr);
  // Cookies last across runs, so a login to the service lasts.
  g_autofree gchar* cookies = g_build_filename(data, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies,
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // Pages are untrusted: their process runs sandboxed.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  AskBeforeDownloads(context);
  return context;
}

// Set on a view whose web process has ended, until the view is made again.
constexpr char kProcessGone[] = "qox-process-gone";

// The views share one web process, yet the engine does not always tell each of them that it
// ended: under load, now and then only the first view hears of it. One view told marks all.
void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
  LoadedWindow* window = CurrentWindow();
  if (!window) return;
  for (ControlRecord& c : window->controls) {
    if (c.spec->kind == ControlKind::kPageView && c.inner)
      g_object_set_data(G_OBJECT(c.inner), kProcessGone, GINT_TO_POINTER(1));
  }
}

// Set from a load's start until it has finished or failed.
constexpr char kLoadOpen[] = "qox-load-open";
// How many times the view's page was dropped and the view made again.
constexpr char kDrops[] = "qox-drops";
constexpr int kMaxDrops = 3;

void RemakeRelatedView(ControlRecord& c);

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  g_object_set_data(G_OBJECT(view), kLoadOpen, GINT_TO_POINTER(event != WEBKIT_LOAD_FINISHED));
}

bool PageWasDropped(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return g_object_get_data(G_OBJECT(view), kLoadOpen) && !webkit_web_view_is_loading(view) &&
         !(uri && *uri) && !g_object_get_data(G_OBJECT(view), kProcessGone);
}

gboolean RecoverDroppedPage(gpointer data) {
  g_autoptr(WebKitWebView) view = static_cast<WebKitWebView*>(data);
  LoadedWindow* window = CurrentWindow();
  if (!window || !PageWasDropped(view)) return G_SOURCE_REMOVE;
  const int drops = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), kDrops));
  if (drops >= kMaxDrops) return G_SOURCE_REMOVE;
  for (ControlRecord& c : window->controls) {
    if (c.inner != GTK_WIDGET(view)) continue;
    if (view == g_firstView) {
      g_object_set_data(G_OBJECT(view), kDrops, GINT_TO_POINTER(drops + 1));
      webkit_web_view_load_uri(view, std::get<PageViewSettings>(c.spec->settings).url.c_str());
    } else {
      RemakeRelatedView(c);
      g_object_set_data(G_OBJECT(c.inner), kDrops, GINT_TO_POINTER(drops + 1));
    }
    break;
  }
  return G_SOURCE_REMOVE;
}

// Now and then, under load, the engine moves the first view's first load to a new web process
// and ends the old one, and the other views' first loads end with it: no load event, no
// process-ended signal, and the engine never loads them again. Such a view, empty and no
// longer loading in the middle of its load, is made again beside the first view.
void OnLoadingChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  // Looked at again a little later: a load that failed has its last events still to come.
  if (PageWasDropped(view)) g_timeout_add(300, RecoverDroppedPage, g_object_ref(view));
}

void SetUpView(WebKitWebView* view, const PageViewSettings& s) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_zoom_text_only(settings, TRUE);
  // Composited, each view keeps its layer buffers once it has been shown: some 25 MiB a
  // view, more than the whole program takes at start. The pages need no acceleration.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_web_view_set_zoom_level(view, kTextZoom[std::clamp(s.fontSize, 0, 4)]);
  GuardPageNavigation(view);
  // The engine's own dialogs (alert, confirm, ...) come as windows of ours unless silenced.
  if (s.silent)
    SilencePageDialogs(view);
  else
    ShowPageDialogsAsWindows(view);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  g_signal_connect(view, "notify::is-loading", G_CALLBACK(OnLoadingChanged), nullptr);
}

// A view reloaded after its web process ended gets a process of its own, related or not;
// a new view related to the first one shares the first one's process again.
void RemakeRelatedView(ControlRecord& c) {
  GtkWidget* old = c.inner;
  g_autofree gchar* uri = g_strdup(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(old)));
  const auto& s = std::get<PageViewSettings>(c.spec->settings);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(g_firstView));
  SetUpView(view, s);
  GtkWidget* widget = GTK_WIDGET(view);
  GtkWidget* canvas = gtk_widget_get_parent(old);
  CanvasPut(canvas, widget, c.spec->rect);
  gtk_widget_realize(widget);
  gtk_widget_set_sensitive(widget, gtk_widget_get_sensitive(old));
  // A hidden view is shown, unmapped, while it takes its size, so that it too loads its page
  // at its own size.
  const bool shown = gtk_widget_get_visible(old);
  if (!shown) gtk_widget_set_child_visible(widget, FALSE);
  gtk_widget_show(widget);
  CanvasLayOut(canvas);
  if (!shown) {
    gtk_widget_hide(widget);
    gtk_widget_set_child_visible(widget, TRUE);
  }
  // In the old one's place in the stacking order; only now, as mapping a shown view raised it
  // above every sibling.
  gdk_window_restack(gtk_widget_get_window(widget), gtk_widget_get_window(old), TRUE);
  c.outer = c.inner = widget;
  gtk_widget_destroy(old);
  webkit_web_view_load_uri(view, uri && *uri ? uri : s.url.c_str());
}

}  // namespace

GtkWidget* CreatePageView(ControlRecord& c) {
  if (!PageViewMayBeCreated(g_viewsMade)) return nullptr;
  const auto& s = std::get<PageViewSettings>(c.spec->settings);
  WebKitWebView* view = nullptr;
  if (!g_firstView) {
    WebKitWebContext* context = MakeWebContext();
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    g_object_unref(context);
    g_firstView = view;
  } else {
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(g_firstView));
  }
  if (!view) return nullptr;
  ++g_viewsMade;
  SetUpView(view, s);
  if (!s.url.empty()) webkit_web_view_load_uri(view, s.url.c_str());
  c.inner = GTK_WIDGET(view);
  return GTK_WIDGET(view);
}

void RunPageViewCommand(ControlRecord& c, int code) {
  if (!c.inner) return;
  WebKitWebView* view = WEBKIT_WEB_VIEW(c.inner);
  switch (code) {
    case kBrowserForward:
      webkit_web_view_go_forward(view);
      break;
    case kBrowserBack:
      webkit_web_view_go_back(view);
      break;
    case kBrowserRefresh: {
      if (view != g_firstView && g_object_get_data(G_OBJECT(view), kProcessGone)) {
        RemakeRelatedView(c);
        break;
      }
      g_object_set_data(G_OBJECT(view), kProcessGone, nullptr);
      // Reloads what the view shows now; after the web process died this starts a new one.
      // A first load that never committed left nothing to reload, so its address is loaded
      // again.
      WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
      g_autofree gchar* uri = g_strdup(webkit_web_view_get_uri(view));
      if (!webkit_back_forward_list_get_current_item(history) && uri && *uri)
        webkit_web_view_load_uri(view, uri);
      else
        webkit_web_view_reload(view);
      break;
    }
    case kBrowserStop:
      webkit_web_view_stop_loading(view);
      break;
    case kBrowserPrint: {
      WebKitPrintOperation* print = webkit_print_operation_new(view);
      webkit_print_operation_run_dialog(print, nullptr);
      g_object_unref(print);
      break;
    }
    default:
      break;  // home, search, save and page setup have no counterpart; others are unknown
  }
}

}  // namespace qox
