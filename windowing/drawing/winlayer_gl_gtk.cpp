// GL contexts of window views over GDK: each view's context renders into a framebuffer object
// of the view's size while the view paints, and the result is drawn into the view as GtkGLArea
// does.
#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include "windowing/drawing/winlayer_gl.h"
#include "windowing/drawing/winlayer_gl_gtk.h"
#include "windowing/windows/winlayer_gtk_internal.h"  // upward: a view's widget by handle

namespace {

constexpr char kStateKey[] = "winlayer-gl";

struct GlState {
  char mode = 0;
  GdkGLContext* context = nullptr;  // null while the view has no GDK window
  GLuint framebuffer = 0, colour = 0, depth = 0;
  int width = 0, height = 0, scale = 1;  // of the framebuffer, in its pixels
  bool painting = false;
};

GlState* StateOf(GtkWidget* widget) {
  return static_cast<GlState*>(g_object_get_data(G_OBJECT(widget), kStateKey));
}

void DropContext(GlState& s) {
  if (!s.context) return;
  if (gdk_gl_context_get_current() == s.context) gdk_gl_context_clear_current();
  // The framebuffer's names go with the context.
  g_object_unref(s.context);
  s.context = nullptr;
  s.framebuffer = s.colour = s.depth = 0;
  s.width = s.height = 0;
}

void FreeState(gpointer data) {
  auto* s = static_cast<GlState*>(data);
  DropContext(*s);
  delete s;
}

bool MakeContext(GlState& s, GtkWidget* widget) {
  GdkWindow* gw = gtk_widget_get_window(widget);
  if (!gw) return false;
  GError* error = nullptr;
  GdkGLContext* ctx = gdk_window_create_gl_context(gw, &error);
  if (ctx && !gdk_gl_context_realize(ctx, &error)) g_clear_object(&ctx);
  g_clear_error(&error);
  s.context = ctx;
  return ctx != nullptr;
}

void OnRealize(GtkWidget* widget, gpointer) {
  if (GlState* s = StateOf(widget); s && !s->context) MakeContext(*s, widget);
}

void OnUnrealize(GtkWidget* widget, gpointer) {
  if (GlState* s = StateOf(widget)) DropContext(*s);
}

// With the context current: a framebuffer of the view's size in the mode's pixels, bound.
bool BindFramebuffer(GlState& s, GtkWidget* widget) {
  const int scale = s.mode == 2 ? gtk_widget_get_scale_factor(widget) : 1;
  const int w = gtk_widget_get_allocated_width(widget) * scale;
  const int h = gtk_widget_get_allocated_height(widget) * scale;
  if (w < 1 || h < 1) return false;
  if (!s.framebuffer) {
    glGenFramebuffers(1, &s.framebuffer);
    glGenRenderbuffers(1, &s.colour);
    glGenRenderbuffers(1, &s.depth);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  if (w != s.width || h != s.height) {
    glBindRenderbuffer(GL_RENDERBUFFER, s.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, s.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              s.depth);
    s.width = w;
    s.height = h;
    s.scale = scale;
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  glViewport(0, 0, w, h);
  return true;
}

GtkWidget* ViewWidget(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  return w && !w->isNative && w->widget ? w->widget : nullptr;
}

}  // namespace

void WINLAYER_SetViewGL(HWND hwnd, char mode) {
  GtkWidget* widget = ViewWidget(hwnd);
  if (!widget) return;
  GlState* s = StateOf(widget);
  if ((s != nullptr) == (mode != 0)) return;
  if (!mode) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnRealize), nullptr);
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnUnrealize), nullptr);
    g_object_set_data(G_OBJECT(widget), kStateKey, nullptr);
    return;
  }
  // The context belongs to the view's GDK window: the view is made now when it can be.
  if (GTK_IS_WINDOW(gtk_widget_get_toplevel(widget))) gtk_widget_realize(widget);
  auto* fresh = new GlState;
  fresh->mode = mode;
  if (!MakeContext(*fresh, widget)) {
    delete fresh;
    return;
  }
  g_object_set_data_full(G_OBJECT(widget), kStateKey, fresh, FreeState);
  g_signal_connect(widget, "realize", G_CALLBACK(OnRealize), nullptr);
  g_signal_connect(widget, "unrealize", G_CALLBACK(OnUnrealize), nullptr);
}

bool WINLAYER_GetViewGL(HWND hwnd) {
  GtkWidget* widget = ViewWidget(hwnd);
  return widget && StateOf(widget);
}

bool WINLAYER_SetGLContextToView(HWND hwnd) {
  if (!hwnd) {
    gdk_gl_context_clear_current();
    return false;
  }
  GtkWidget* widget = ViewWidget(hwnd);
  GlState* s = widget ? StateOf(widget) : nullptr;
  if (!s || !s->context) return false;
  gdk_gl_context_make_current(s->context);
  if (s->framebuffer) glBindFramebuffer(GL_FRAMEBUFFER, s->framebuffer);
  return true;
}

void WinLayerGLPaintBegin(GtkWidget* widget) {
  GlState* s = StateOf(widget);
  if (!s || !s->context) return;
  gdk_gl_context_make_current(s->context);
  s->painting = BindFramebuffer(*s, widget);
  if (!s->painting) gdk_gl_context_clear_current();
}

void WinLayerGLPaintEnd(GtkWidget* widget, cairo_t* cr) {
  GlState* s = StateOf(widget);
  if (!s || !s->painting) return;
  s->painting = false;
  if (s->context) {
    gdk_gl_context_make_current(s->context);  // the procedure may have made another current
    glFlush();
    gdk_cairo_draw_from_gl(cr, gtk_widget_get_window(widget), static_cast<int>(s->colour),
                           GL_RENDERBUFFER, s->scale, 0, 0, s->width, s->height);
  }
  gdk_gl_context_clear_current();
}
