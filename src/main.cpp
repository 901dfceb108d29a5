/*
 * Passes the MainWindowLayout function to RunProgram, whose result becomes the exit status.
 */
#include "main_window/layout/window_layout.h"
#include "platform/program.h"

int main() {
  return qox::RunProgram(qox::MainWindowLayout);
}
