// Timers: a tick raises the timer's event every interval until the interval is set to 0.
#include <gtk/gtk.h>

#include "platform/gtk/gtk_controls.h"
#include "platform/system/control_rules.h"

namespace qox {

namespace {

gboolean OnTimerTick(gpointer data) {
  auto& c = *static_cast<ControlRecord*>(data);
  RaiseEvent(c);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void SetTimerInterval(ControlRecord& c, int requested) {
  const TimerChange change = ApplyTimerInterval(c.interval, requested);
  c.interval = change.interval;
  if (change.stop) StopTimer(c);
  // Ahead of the engine's many sources: once a due tick is found, the main loop looks at
  // none of lower priority in that pass, which the hover timers' ten wake-ups a second make
  // worth having.
  if (change.start)
    c.timerSource = g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(c.interval), OnTimerTick,
                                       &c, nullptr);
}

void StopTimer(ControlRecord& c) {
  if (c.timerSource) g_source_remove(c.timerSource);
  c.timerSource = 0;
}

}  // namespace qox
