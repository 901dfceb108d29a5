// Where a page may take its view, and how much of the system's browser it may start.
#include "platform/gtk/page_guards.h"
#include "platform/shell.h"
#include "platform/system/web_address.h"

namespace qox {

namespace {

// Presses and key presses in any view; a page gets one hand-off to the system's browser per
// press, however many windows its script asks for.
guint g_userActions = 0;
guint g_lastHandOff = 0;

gboolean OnUserInput(GtkWidget*, GdkEvent*, gpointer) {
  ++g_userActions;
  return FALSE;
}

// A page's request for a new window goes to the system's browser; nothing opens here.
GtkWidget* OnCreateWindow(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && IsWebAddress(uri) && g_lastHandOff != g_userActions) {
    g_lastHandOff = g_userActions;
    OpenWebAddress(uri);
  }
  return nullptr;
}

// Anything else is ignored: the view stays on its page, without an error page.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && IsPageViewAddress(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void GuardPageNavigation(WebKitWebView* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(OnUserInput), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(OnUserInput), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(OnCreateWindow), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
}

}  // namespace qox
