// The colour picker: a small push button showing its colour. A click opens a palette; a
// swatch, or a colour confirmed in the system's colour dialog behind "其它颜色...", completes
// a choice and raises the colour-chosen event. Closing the palette otherwise chooses nothing.
#include <gtk/gtk.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "platform/gtk/gtk_controls.h"

namespace qox {

namespace {

// The palette's colours, as RGB rows of eight.
constexpr int kPaletteColumns = 8;
// The index decides both the cell and the place in Tab order. The 32 colours fill four rows; index
// 10, pure red, sits in column 2 of row 1, counting from zero.
constexpr Color kPalette[] = {
    ColorFromRgb(0, 0, 0),       ColorFromRgb(128, 128, 128), ColorFromRgb(128, 0, 0),
    ColorFromRgb(128, 128, 0),   ColorFromRgb(0, 128, 0),     ColorFromRgb(0, 128, 128),
    ColorFromRgb(0, 0, 128),     ColorFromRgb(128, 0, 128),   ColorFromRgb(255, 255, 255),
    ColorFromRgb(192, 192, 192), ColorFromRgb(255, 0, 0),     ColorFromRgb(255, 255, 0),
    ColorFromRgb(0, 255, 0),     ColorFromRgb(0, 255, 255),   ColorFromRgb(0, 0, 255),
    ColorFromRgb(255, 0, 255),   ColorFromRgb(68, 166, 247),  ColorFromRgb(255, 128, 64),
    ColorFromRgb(255, 204, 153), ColorFromRgb(153, 204, 0),   ColorFromRgb(51, 153, 102),
    ColorFromRgb(0, 102, 204),   ColorFromRgb(102, 51, 153),  ColorFromRgb(204, 0, 102),
    ColorFromRgb(64, 64, 64),    ColorFromRgb(230, 230, 230), ColorFromRgb(255, 102, 102),
    ColorFromRgb(255, 230, 128), ColorFromRgb(153, 255, 153), ColorFromRgb(153, 230, 255),
    ColorFromRgb(153, 153, 255), ColorFromRgb(255, 153, 230),
};

// Names for data attached to widgets: the colour hangs on each swatch, the palette on the picker's
// button, and the other four on the popover.
constexpr const char kSwatchColorKey[] = "qox-swatch-color";
constexpr const char kPaletteKey[] = "qox-palette";
constexpr const char kKeysKey[] = "qox-palette-keys";
constexpr const char kGridKey[] = "qox-palette-grid";
constexpr const char kOtherKey[] = "qox-palette-other";
constexpr const char kNoneKey[] = "qox-palette-none";

// One provider serves the pickers and their swatches. It is built on first use and kept for the
// life of the process.
GtkCssProvider* PickerCss() {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    // Fixed, theme-independent sizes: the picker fits its 45 by 25 rectangle and every swatch
    // is a 20-pixel square.
    gtk_css_provider_load_from_data(
        p,
        "button.qox-picker { min-height: 0; min-width: 0; padding: 3px; }"
        "button.qox-swatch { min-height: 0; min-width: 0; padding: 1px;"
        " border: 1px solid transparent; border-radius: 0; outline-width: 0; }"
        "button.qox-swatch:focus { border-color: #000000; }",
        -1, nullptr);
    return p;
  }();
  return provider;
}

void UseCss(GtkWidget* widget, const char* cssClass) {
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(PickerCss()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, cssClass);
}

// Where every completed choice ends, whether it came from a swatch, from "透明" or from the dialog.
void Choose(ControlRecord& c, Color color) {
  // Stored before the event, so that the handler reads the colour just chosen.
  c.color = color;
  ShowPickerColor(c);
  RaiseEvent(c);
}

// The colour travels inside the data pointer itself, so there is nothing to allocate or free, and
// a palette swatch keeps the colour it was connected with.
gboolean DrawSwatch(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const Color color = static_cast<Color>(GPOINTER_TO_INT(data));
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  SetRgbSource(cr, color);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
  cairo_set_line_width(cr, 1);
  // A line one pixel wide is centred on its path, so the half-pixel offset makes it cover whole
  // pixels: at width 16 it runs from 0.5 to 15.5 and fills the outermost pixels without blurring.
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  return TRUE;
}

// Reads the colour from the record at each draw, unlike the palette's swatches, so a queued redraw
// is enough to show a new choice.
gboolean DrawCurrentColor(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto& c = *static_cast<ControlRecord*>(data);
  return DrawSwatch(widget, cr, GINT_TO_POINTER(c.color));
}

Color SwatchColor(GtkWidget* swatch) {
  return static_cast<Color>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(swatch), kSwatchColorKey)));
}

// Finds the popover by walking up from the clicked button, so the handlers need no pointer to it.
// The popover is only hidden, and the next click on the picker shows it again.
void ClosePalette(GtkWidget* inside) {
  GtkWidget* popover = gtk_widget_get_ancestor(inside, GTK_TYPE_POPOVER);
  if (popover) gtk_popover_popdown(GTK_POPOVER(popover));
}

void OnNoColor(GtkButton* button, gpointer data) {
  auto& c = *static_cast<ControlRecord*>(data);
  ClosePalette(GTK_WIDGET(button));
  Choose(c, kNoColor);
}

void OnSwatchClicked(GtkButton* swatch, gpointer data) {
  auto& c = *static_cast<ControlRecord*>(data);
  // The palette starts closing before the event is raised, so a handler that opens something of
  // its own does not compete with an open popup.
  ClosePalette(GTK_WIDGET(swatch));
  Choose(c, SwatchColor(GTK_WIDGET(swatch)));
}

int ToByte(double component) {
  const long v = std::lround(component * 255);
  return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v));
}

void OnOtherColors(GtkButton* button, gpointer data) {
  auto& c = *static_cast<ControlRecord*>(data);
  ClosePalette(GTK_WIDGET(button));
  // gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, hence the
  // GTK_IS_WINDOW checks before it is used as one.
  GtkWidget* toplevel = c.inner ? gtk_widget_get_toplevel(c.inner) : nullptr;
  GtkWidget* dialog = gtk_color_chooser_dialog_new(
      "其它颜色", GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
  // Only red, green and blue are read back below, so an opacity set by the user would be lost.
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
  const Rgb rgb = ScreenRgb(c.color);
  const GdkRGBA current = {rgb.red / 255.0, rgb.green / 255.0, rgb.blue / 255.0, 1.0};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &current);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  // Without a window manager the keyboard follows the pointer unless the dialog asks for it.
  g_signal_connect(dialog, "map", G_CALLBACK(gtk_window_present), nullptr);
  // Runs a nested main loop, so other events of the program are still handled while this call
  // waits for an answer.
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  GdkRGBA chosen;
  // Read before the dialog is destroyed, because the chooser holding the colour is the dialog
  // itself. After a cancel the value is simply not used.
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &chosen);
  gtk_widget_destroy(dialog);
  // Without a compositor the page views leave part of what the dialog uncovered unpainted;
  // a redraw of the whole window brings it back.
  if (GTK_IS_WINDOW(toplevel)) gtk_widget_queue_draw(toplevel);
  // Comes after the redraw, which a cancelled dialog needs as much as a confirmed one.
  if (response != GTK_RESPONSE_OK) return;
  Choose(c, ColorFromRgb(ToByte(chosen.red), ToByte(chosen.green), ToByte(chosen.blue)));
}

// The palette's focusable entries in Tab order: the swatches row by row, then "透明" where
// the picker has it, then "其它颜色...".
std::vector<GtkWidget*> PaletteEntries(GtkWidget* popover) {
  std::vector<GtkWidget*> entries;
  auto* grid = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(popover), kGridKey));
  for (int i = 0; i < static_cast<int>(std::size(kPalette)); ++i)
    entries.push_back(
        gtk_grid_get_child_at(GTK_GRID(grid), i % kPaletteColumns, i / kPaletteColumns));
  // The key is set only when the picker allows no colour, so the list has 33 entries without this
  // button and 34 with it.
  if (auto* none = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(popover), kNoneKey)))
    entries.push_back(none);
  entries.push_back(static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(popover), kOtherKey)));
  return entries;
}

// The main window's own keyboard rules (Enter and Tab move between its controls, Esc does
// nothing) would reach the palette first and take its keys; caught on the way down, they work
// inside the palette as they would in any popup.
gboolean OnPaletteKey(GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType state,
                      gpointer) {
  GtkWidget* popover = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys));
  GtkWidget* toplevel = gtk_widget_get_toplevel(popover);
  GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
  // Focus elsewhere in the window counts as none, so Enter can't activate a control outside the
  // palette.
  if (focus && !gtk_widget_is_ancestor(focus, popover)) focus = nullptr;
  // Leaves out lock states such as Caps Lock, which are not meant as modifiers.
  const guint mods = state & gtk_accelerator_get_default_mod_mask();
  switch (keyval) {
    case GDK_KEY_Escape:
      gtk_popover_popdown(GTK_POPOVER(popover));
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      if (focus) gtk_widget_activate(focus);
      // Reported as handled even when nothing in the palette has the focus; otherwise the key
      // would go on to the window's own rules.
      return TRUE;
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab: {
      // Shift+Tab can arrive as a key of its own or as Tab with the Shift bit, so both are
      // accepted.
      const bool back = keyval == GDK_KEY_ISO_Left_Tab || (mods & GDK_SHIFT_MASK);
      const std::vector<GtkWidget*> entries = PaletteEntries(popover);
      const auto n = static_cast<int>(entries.size());
      // The starting point when no entry has the focus, chosen so that one step lands on the first
      // entry going forward and on the last going back.
      int at = back ? 0 : n - 1;
      for (int i = 0; i < n; ++i)
        if (entries[i] == focus) at = i;
      // Stepping back adds n - 1 instead of subtracting 1, which keeps the remainder from going
      // negative. With 33 entries, back from 0 gives 32, and forward from 32 gives 33 % 33 = 0.
      gtk_widget_grab_focus(entries[(at + (back ? n - 1 : 1)) % n]);
      return TRUE;
    }
    // Other keys, such as the arrows and Space, go on to GTK's usual handling.
    default:
      return FALSE;
  }
}

// The handlers connected here keep the address of c, so the record must stay in place for as long
// as the palette can be used.
GtkWidget* BuildPalette(ControlRecord& c, GtkWidget* relativeTo) {
  GtkWidget* popover = gtk_popover_new(relativeTo);
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_TOP);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 4);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 2);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 2);
  int i = 0;
  for (Color color : kPalette) {
    GtkWidget* swatch = gtk_button_new();
    UseCss(swatch, "qox-swatch");
    gtk_button_set_relief(GTK_BUTTON(swatch), GTK_RELIEF_NONE);
    GtkWidget* area = gtk_drawing_area_new();
    // With one pixel of padding and one of border on each side from the style sheet, 16 becomes
    // the swatch's 20.
    gtk_widget_set_size_request(area, 16, 16);
    g_signal_connect(area, "draw", G_CALLBACK(DrawSwatch), GINT_TO_POINTER(color));
    gtk_container_add(GTK_CONTAINER(swatch), area);
    g_object_set_data(G_OBJECT(swatch), kSwatchColorKey, GINT_TO_POINTER(color));
    g_signal_connect(swatch, "clicked", G_CALLBACK(OnSwatchClicked), &c);
    // PaletteEntries looks swatches up with the same column and row arithmetic, so the two must
    // change together.
    gtk_grid_attach(GTK_GRID(grid), swatch, i % kPaletteColumns, i / kPaletteColumns, 1, 1);
    ++i;
  }
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
  if (std::get<ColorPickerSettings>(c.spec->settings).allowNone) {
    GtkWidget* none = gtk_button_new_with_label("透明");
    g_signal_connect(none, "clicked", G_CALLBACK(OnNoColor), &c);
    gtk_box_pack_start(GTK_BOX(box), none, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(popover), kNoneKey, none);
  }
  GtkWidget* other = gtk_button_new_with_label("其它颜色...");
  g_signal_connect(other, "clicked", G_CALLBACK(OnOtherColors), &c);
  gtk_box_pack_start(GTK_BOX(box), other, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(popover), box);
  // Shows the contents only; the popover itself stays hidden until OnPickerClicked pops it up.
  gtk_widget_show_all(box);
  g_object_set_data(G_OBJECT(popover), kGridKey, grid);
  g_object_set_data(G_OBJECT(popover), kOtherKey, other);

  GtkEventController* keys = gtk_event_controller_key_new(popover);
  // The capture phase runs from the window down to the focused widget, so this handler sees a key
  // before the entry that has the focus does.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(OnPaletteKey), nullptr);
  // The new controller's reference belongs to the caller. Tying it to the popover keeps the key
  // handling alive exactly as long as the palette and releases it afterwards.
  g_object_set_data_full(G_OBJECT(popover), kKeysKey, keys, g_object_unref);
  return popover;
}

void OnPickerClicked(GtkButton* button, gpointer data) {
  auto& c = *static_cast<ControlRecord*>(data);
  auto* popover = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(button), kPaletteKey));
  // The palette is built on the first click and then reused, so pickers that are never opened cost
  // nothing.
  if (!popover) {
    popover = BuildPalette(c, GTK_WIDGET(button));
    g_object_set_data(G_OBJECT(button), kPaletteKey, popover);
  }
  gtk_popover_popup(GTK_POPOVER(popover));
  // The keyboard starts on the current colour's swatch, or on the first one.
  const std::vector<GtkWidget*> entries = PaletteEntries(popover);
  GtkWidget* start = entries.front();
  // Stops before the last entry, the button for other colours, which stands for no particular
  // colour.
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    if (SwatchColor(entries[i]) == c.color) {
      start = entries[i];
      break;
    }
  }
  gtk_widget_grab_focus(start);
}

}  // namespace

// The record must outlive the widgets, which keep its address. The event box is returned for
// placing, while c.inner holds the button, used later to redraw the colour and to find the window
// for the dialog.
GtkWidget* CreateColorPicker(ControlRecord& c) {
  c.color = std::get<ColorPickerSettings>(c.spec->settings).color;
  GtkWidget* box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), TRUE);
  GtkWidget* button = gtk_button_new();
  UseCss(button, "qox-picker");
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(DrawCurrentColor), &c);
  gtk_container_add(GTK_CONTAINER(button), area);
  gtk_widget_show(area);
  gtk_container_add(GTK_CONTAINER(box), button);
  g_signal_connect(button, "clicked", G_CALLBACK(OnPickerClicked), &c);
  c.inner = button;
  return box;
}

// Does nothing while the picker has no button yet. The drawing happens later, from the main loop,
// and uses the colour the record holds by then.
void ShowPickerColor(ControlRecord& c) {
  if (c.inner) gtk_widget_queue_draw(c.inner);
}

}  // namespace qox
