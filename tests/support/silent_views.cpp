// Test build only: the main window with every page view silent, as a layout may set it.
#include <variant>

#include "main_window/layout/window_layout.h"
#include "platform/program.h"

namespace {

const qox::WindowLayout& SilentLayout() {
  static const qox::WindowLayout layout = [] {
    qox::WindowLayout l = qox::MainWindowLayout();
    for (qox::ControlSpec& c : l.controls) {
      if (auto* s = std::get_if<qox::PageViewSettings>(&c.settings)) s->silent = true;
    }
    return l;
  }();
  return layout;
}

}  // namespace

int main() {
  return qox::RunProgram(SilentLayout);
}
