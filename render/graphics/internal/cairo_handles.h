// Owning pointers for the C objects of Cairo, Pango and GLib the canvas makes: each object is released by
// its own library function when its pointer goes away, whichever way the scope ends.
#pragma once

#include <cairo.h>
#include <glib-object.h>
#include <hb.h>
#include <pango/pango.h>

#include <memory>

struct TLumoraCairoRelease {
  void operator()(cairo_t* P) const { cairo_destroy(P); }
  void operator()(cairo_surface_t* P) const { cairo_surface_destroy(P); }
  void operator()(cairo_pattern_t* P) const { cairo_pattern_destroy(P); }
  void operator()(cairo_font_options_t* P) const { cairo_font_options_destroy(P); }
  void operator()(PangoFontDescription* P) const { pango_font_description_free(P); }
  void operator()(PangoAttrList* P) const { pango_attr_list_unref(P); }
  void operator()(hb_font_t* P) const { hb_font_destroy(P); }
  void operator()(hb_blob_t* P) const { hb_blob_destroy(P); }
  void operator()(hb_buffer_t* P) const { hb_buffer_destroy(P); }
  // Every GLib object (font maps, contexts, layouts, fonts, image loaders) drops its reference.
  void operator()(gpointer P) const { g_object_unref(P); }
};

using TCairoContextPtr = std::unique_ptr<cairo_t, TLumoraCairoRelease>;
using TCairoSurfacePtr = std::unique_ptr<cairo_surface_t, TLumoraCairoRelease>;
using TCairoPatternPtr = std::unique_ptr<cairo_pattern_t, TLumoraCairoRelease>;
using TCairoFontOptionsPtr = std::unique_ptr<cairo_font_options_t, TLumoraCairoRelease>;
using TPangoFontDescriptionPtr = std::unique_ptr<PangoFontDescription, TLumoraCairoRelease>;
using TPangoAttrListPtr = std::unique_ptr<PangoAttrList, TLumoraCairoRelease>;
using THbFontPtr = std::unique_ptr<hb_font_t, TLumoraCairoRelease>;
using THbBlobPtr = std::unique_ptr<hb_blob_t, TLumoraCairoRelease>;
using THbBufferPtr = std::unique_ptr<hb_buffer_t, TLumoraCairoRelease>;
// A GLib object (PangoLayout, PangoContext, PangoFontMap, PangoFont, GdkPixbufLoader, ...).
template <typename T>
using TGObjectPtr = std::unique_ptr<T, TLumoraCairoRelease>;
