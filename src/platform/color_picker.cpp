// The colour picker: a small push button showing its colour. A click opens a palette; a
// swatch, or a colour confirmed in the system's colour dialog behind "其它颜色...", completes
// a choice and raises the colour-chosen event. Closing the palette otherwise chooses nothing.
#include <gtk/gtk.h>

#include <cmath>

#include "platform/gtk_controls.h"

namespace qox {

namespace {

// The palette's colours, as RGB rows of eight.
constexpr int kPaletteColumns = 8;
// The 32 entries fill four full rows; an addition starts a fifth without any change to the grid
// code.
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

// Names the slot in which a swatch button carries its colour, packed into the pointer value
// itself.
constexpr const char kSwatchColorKey[] = "qox-swatch-color";

// Both ways of choosing end here. The colour is stored before the event is raised, so a handler
// that reads the record finds the new value. The event is raised even when the chosen colour
// equals the old one.
void Choose(ControlRecord& c, Color color) {
  c.color = color;
  ShowPickerColor(c);
  RaiseEvent(c);
}

// The data pointer is the colour itself, not an address, so nothing has to be allocated or freed
// per swatch.
gboolean DrawSwatch(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const Color color = static_cast<Color>(GPOINTER_TO_INT(data));
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  SetRgbSource(cr, color);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
  cairo_set_line_width(cr, 1);
  // The half-pixel inset centres the 1-pixel line on whole pixels: in a 16-pixel area it runs from
  // 0.5 to 15.5 and stays sharp.
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  return TRUE;
}

// Reads the record at every draw, unlike a swatch, whose colour is fixed when connected. A changed
// colour therefore needs only a redraw request.
gboolean DrawCurrentColor(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto& c = *static_cast<ControlRecord*>(data);
  return DrawSwatch(widget, cr, GINT_TO_POINTER(c.color));
}

void OnSwatchClicked(GtkButton* swatch, gpointer data) {
  auto& c = *static_cast<ControlRecord*>(data);
  const Color color =
      static_cast<Color>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(swatch), kSwatchColorKey)));
  // The palette is closed before the choice is reported, so the colour-chosen handler does not
  // start with the palette still popped up.
  GtkWidget* popover = gtk_widget_get_ancestor(GTK_WIDGET(swatch), GTK_TYPE_POPOVER);
  if (popover) gtk_popover_popdown(GTK_POPOVER(popover));
  Choose(c, color);
}

// Runs the system dialog in a nested main loop and returns only after it is answered. The record
// must stay alive throughout, because it is used again afterwards.
void OnOtherColors(GtkButton* button, gpointer data) {
  auto& c = *static_cast<ControlRecord*>(data);
  GtkWidget* popover = gtk_widget_get_ancestor(GTK_WIDGET(button), GTK_TYPE_POPOVER);
  if (popover) gtk_popover_popdown(GTK_POPOVER(popover));
  GtkWidget* dialog = gtk_color_chooser_dialog_new("其它颜色", nullptr);
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
  // ScreenRgb replaces the button-face placeholder by a real colour, so the dialog then starts at
  // 240, 240, 240 instead of black.
  const Rgb rgb = ScreenRgb(c.color);
  const GdkRGBA current = {rgb.red / 255.0, rgb.green / 255.0, rgb.blue / 255.0, 1.0};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &current);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Without a window manager the keyboard follows the pointer unless the dialog asks for it.
  g_signal_connect(dialog, "map", G_CALLBACK(gtk_window_present), nullptr);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  GdkRGBA chosen;
  // The colour has to be read while the dialog still exists. It is read for every response, but
  // used only after OK; cancelling or closing leaves the record untouched and raises no event.
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &chosen);
  gtk_widget_destroy(dialog);
  if (response != GTK_RESPONSE_OK) return;
  // The dialog gives channels from 0 to 1. Rounding keeps a value such as 67.99 at 68, where
  // truncation would darken it by one; 0.5 becomes 128.
  Choose(c, ColorFromRgb(static_cast<int>(std::lround(chosen.red * 255)),
                         static_cast<int>(std::lround(chosen.green * 255)),
                         static_cast<int>(std::lround(chosen.blue * 255))));
}

// The buttons keep the address of c for their click handlers, so the record must outlive the
// palette and must not move.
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
    gtk_widget_set_size_request(swatch, 20, 20);
    gtk_button_set_relief(GTK_BUTTON(swatch), GTK_RELIEF_NONE);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, 16, 16);
    g_signal_connect(area, "draw", G_CALLBACK(DrawSwatch), GINT_TO_POINTER(color));
    gtk_container_add(GTK_CONTAINER(swatch), area);
    // The colour is attached a second time because the click handler's data pointer is already
    // taken by the record.
    g_object_set_data(G_OBJECT(swatch), kSwatchColorKey, GINT_TO_POINTER(color));
    g_signal_connect(swatch, "clicked", G_CALLBACK(OnSwatchClicked), &c);
    // Column and row come from the running index: entry 9 goes to column 1, row 1, the second
    // place in the second row.
    gtk_grid_attach(GTK_GRID(grid), swatch, i % kPaletteColumns, i / kPaletteColumns, 1, 1);
    ++i;
  }
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
  // No "透明" entry: the layout's pickers do not allow "no colour".
  GtkWidget* other = gtk_button_new_with_label("其它颜色...");
  g_signal_connect(other, "clicked", G_CALLBACK(OnOtherColors), &c);
  gtk_box_pack_start(GTK_BOX(box), other, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(popover), box);
  // Only the contents are shown here; the popover itself stays hidden until OnPickerClicked pops
  // it up.
  gtk_widget_show_all(box);
  return popover;
}

// The palette is built on the first click and remembered on the button, so later clicks reuse the
// same popover.
void OnPickerClicked(GtkButton* button, gpointer data) {
  auto& c = *static_cast<ControlRecord*>(data);
  auto* popover = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(button), "qox-palette"));
  if (!popover) {
    popover = BuildPalette(c, GTK_WIDGET(button));
    g_object_set_data(G_OBJECT(button), "qox-palette", popover);
  }
  gtk_popover_popup(GTK_POPOVER(popover));
}

}  // namespace

// Needs c.spec to point to a colour picker's settings; with another kind of settings std::get
// throws. The starting colour is stored directly, so creation raises no event.
GtkWidget* CreateColorPicker(ControlRecord& c) {
  c.color = std::get<ColorPickerSettings>(c.spec->settings).color;
  // A visible event box has a system window of its own to draw in, while a GtkButton has only an
  // input window.
  GtkWidget* box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), TRUE);
  GtkWidget* button = gtk_button_new();
  GtkStyleContext* style = gtk_widget_get_style_context(button);
  // The style provider is created on the first call and shared by all pickers for the life of the
  // program. Zero minimum sizes let the button shrink below the theme's usual size.
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        p, "button.qox-picker { min-height: 0; min-width: 0; padding: 3px; }", -1, nullptr);
    return p;
  }();
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, "qox-picker");
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(DrawCurrentColor), &c);
  gtk_container_add(GTK_CONTAINER(button), area);
  gtk_widget_show(area);
  gtk_container_add(GTK_CONTAINER(box), button);
  g_signal_connect(button, "clicked", G_CALLBACK(OnPickerClicked), &c);
  // ShowPickerColor redraws through this pointer, and the drawing area inside the button is
  // repainted with it.
  c.inner = button;
  return box;
}

// Redraws without raising the event. A null inner means there is no widget yet and nothing to do.
void ShowPickerColor(ControlRecord& c) {
  if (c.inner) gtk_widget_queue_draw(c.inner);
}

}  // namespace qox
