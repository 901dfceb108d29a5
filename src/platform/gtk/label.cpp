// Labels: each sits in a window of its own, so the stacking of the layout is the stacking
// of the windows and a hit test can name it.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "platform/gtk/gtk_controls.h"

namespace qox {

namespace {

// No face of the layout's name exists here; the list falls back to installed CJK faces.
std::string FamilyList(const char* face) {
  return std::string(face) +
         ",SimHei,WenQuanYi Micro Hei,WenQuanYi Zen Hei,Noto Sans CJK SC,Noto Sans SC,sans-serif";
}

// Colours come from the record and the rest from the spec at each draw, so a changed colour needs
// only a repaint. TRUE ends the draw signal here.
gboolean DrawLabel(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto& c = *static_cast<ControlRecord*>(data);
  const auto& s = std::get<LabelSettings>(c.spec->settings);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  SetRgbSource(cr, c.backColor);
  cairo_paint(cr);

  int inset = 0;
  if (s.border == Border::kSingle) {
    cairo_set_source_rgb(cr, 0.39, 0.39, 0.39);
    cairo_set_line_width(cr, 1);
    // A stroke 1 wide is centred on its path, so the half-pixel offset fills whole pixels: at
    // width 100 the right edge lies at 99.5 and covers 99 to 100.
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
    cairo_stroke(cr);
    inset = 1;
  }
  if (!s.caption || !*s.caption) return TRUE;
  const int cw = width - 2 * inset;
  const int ch = height - 2 * inset;
  // Text larger than the label is cut here and can't paint over the border.
  cairo_rectangle(cr, inset, inset, cw, ch);
  cairo_clip(cr);

  g_autoptr(PangoLayout) layout = gtk_widget_create_pango_layout(widget, s.caption);
  g_autoptr(PangoFontDescription) font = pango_font_description_new();
  pango_font_description_set_family(font, FamilyList(s.font.face).c_str());
  // The sign of the height is dropped: -16 and 16 both give 16 device units, not points.
  pango_font_description_set_absolute_size(font, std::abs(s.font.height) * PANGO_SCALE);
  pango_font_description_set_weight(font, static_cast<PangoWeight>(s.font.weight));
  pango_font_description_set_style(font, s.font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, font);
  // Line breaks in the caption don't start a new line.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  g_autoptr(PangoAttrList) attrs = pango_attr_list_new();
  if (s.font.underline)
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (s.font.strikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attrs);

  int tw = 0;
  int th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  int x = inset;
  // With cw 98, inset 1 and tw 40, x is 30; with tw 120 it is -10, and the clip cuts both ends.
  if (s.hAlign == HAlign::kCenter) x = inset + (cw - tw) / 2;
  if (s.hAlign == HAlign::kRight) x = inset + cw - tw;
  int y = inset;
  if (s.vAlign == VAlign::kCenter) y = inset + (ch - th) / 2;
  if (s.vAlign == VAlign::kBottom) y = inset + ch - th;
  SetRgbSource(cr, c.textColor);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  return TRUE;
}

}  // namespace

GtkWidget* CreateLabel(ControlRecord& c) {
  const auto& s = std::get<LabelSettings>(c.spec->settings);
  c.textColor = s.textColor;
  c.backColor = s.backColor;
  GtkWidget* box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), TRUE);
  // Keeps GTK from painting the theme's background; DrawLabel fills the whole window itself.
  gtk_widget_set_app_paintable(box, TRUE);
  // The handler keeps this address, so the record must neither move nor go while the box can still
  // draw.
  g_signal_connect(box, "draw", G_CALLBACK(DrawLabel), &c);
  ListenForPresses(box, c);
  return box;
}

void RepaintLabel(ControlRecord& c) {
  // Only queues the draw; without a widget there is nothing to do.
  if (c.outer) gtk_widget_queue_draw(c.outer);
}

}  // namespace qox
