// A fixed-size container that gives each child exactly its rectangle. GtkFixed would grow
// to fit children that reach past the window (the header strip does), and would hand out
// the children's preferred sizes instead of the layout's.
#include <gtk/gtk.h>

#include "platform/gtk/gtk_controls.h"

namespace {

// Places child widgets at fixed rectangles inside a container of fixed size, written as a GTK
// class in C style. CanvasPut adds a child through the class's add handler and then fills in the
// rectangle of the record that handler appended. An allocation, started by CanvasLayOut or by GTK,
// passes those rectangles on to the visible children. Adding, removing, walking and allocating all
// share the one list in QoxCanvas.
struct CanvasChild {
  GtkWidget* widget;
  GdkRectangle rect;
};

struct QoxCanvas {
  GtkContainer parent;
  GList* children;  // CanvasChild*, in the order they were put
  int width;
  int height;
};

struct QoxCanvasClass {
  GtkContainerClass parent_class;
};

GType qox_canvas_get_type();
#define QOX_CANVAS(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), qox_canvas_get_type(), QoxCanvas))

G_DEFINE_TYPE(QoxCanvas, qox_canvas, GTK_TYPE_CONTAINER)

void qox_canvas_init(QoxCanvas* canvas) {
  gtk_widget_set_has_window(GTK_WIDGET(canvas), FALSE);
  canvas->children = nullptr;
}

void CanvasPreferredWidth(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = *natural = QOX_CANVAS(widget)->width;
}

void CanvasPreferredHeight(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = *natural = QOX_CANVAS(widget)->height;
}

void CanvasSizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  for (GList* l = QOX_CANVAS(widget)->children; l; l = l->next) {
    auto* child = static_cast<CanvasChild*>(l->data);
    if (!gtk_widget_get_visible(child->widget)) continue;
    GtkRequisition unused;
    // The result is thrown away, but GTK expects a widget to be measured before it is allocated
    // and warns otherwise.
    gtk_widget_get_preferred_size(child->widget, &unused, nullptr);
    // The canvas has no window of its own, so its origin is added: with the canvas at (10, 20), a
    // child at (5, 5) goes to (15, 25). Nothing is cut to the canvas's size.
    GtkAllocation a = {allocation->x + child->rect.x, allocation->y + child->rect.y,
                       child->rect.width, child->rect.height};
    gtk_widget_size_allocate(child->widget, &a);
  }
}

void CanvasAdd(GtkContainer* container, GtkWidget* widget) {
  // Zeroed, so the child has an empty rectangle until CanvasPut sets one.
  auto* child = g_new0(CanvasChild, 1);
  child->widget = widget;
  QoxCanvas* canvas = QOX_CANVAS(container);
  canvas->children = g_list_append(canvas->children, child);
  gtk_widget_set_parent(widget, GTK_WIDGET(container));
}

void CanvasRemove(GtkContainer* container, GtkWidget* widget) {
  QoxCanvas* canvas = QOX_CANVAS(container);
  for (GList* l = canvas->children; l; l = l->next) {
    auto* child = static_cast<CanvasChild*>(l->data);
    if (child->widget != widget) continue;
    // Drops the reference taken by gtk_widget_set_parent, which may free the widget; it is not
    // used after this.
    gtk_widget_unparent(widget);
    canvas->children = g_list_delete_link(canvas->children, l);
    g_free(child);
    return;
  }
}

// GtkContainer also destroys its children through this walk, and CanvasRemove then frees their
// records.
void CanvasForall(GtkContainer* container, gboolean, GtkCallback callback, gpointer data) {
  GList* l = QOX_CANVAS(container)->children;
  while (l) {
    auto* child = static_cast<CanvasChild*>(l->data);
    l = l->next;  // the callback may remove the child
    callback(child->widget, data);
  }
}

void qox_canvas_class_init(QoxCanvasClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->get_preferred_width = CanvasPreferredWidth;
  widget_class->get_preferred_height = CanvasPreferredHeight;
  widget_class->size_allocate = CanvasSizeAllocate;
  GtkContainerClass* container_class = GTK_CONTAINER_CLASS(klass);
  container_class->add = CanvasAdd;
  container_class->remove = CanvasRemove;
  container_class->forall = CanvasForall;
}

}  // namespace

namespace qox {

GtkWidget* CanvasNew(int width, int height) {
  auto* canvas = static_cast<QoxCanvas*>(g_object_new(qox_canvas_get_type(), nullptr));
  canvas->width = width;
  canvas->height = height;
  return GTK_WIDGET(canvas);
}

void CanvasPut(GtkWidget* canvas, GtkWidget* child, const Rect& rect) {
  gtk_container_add(GTK_CONTAINER(canvas), child);
  // CanvasAdd appends, so the new record is the last. This needs the add to succeed: the child
  // must not have a parent yet.
  auto* last = static_cast<CanvasChild*>(g_list_last(QOX_CANVAS(canvas)->children)->data);
  last->rect = GdkRectangle{rect.left, rect.top, rect.width, rect.height};
}

void CanvasLayOut(GtkWidget* canvas) {
  GtkRequisition unused;
  gtk_widget_get_preferred_size(canvas, &unused, nullptr);
  // The canvas fills its window from the top-left corner.
  GtkAllocation a = {0, 0, QOX_CANVAS(canvas)->width, QOX_CANVAS(canvas)->height};
  gtk_widget_size_allocate(canvas, &a);
}

}  // namespace qox
