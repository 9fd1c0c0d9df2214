/*
 * Turns icon bytes (PNG, JPEG or SVG) into toolkit images of an exact requested size, using
 * librsvg, cairo and gdk-pixbuf opened at run time. picture_libs opens the library once and binds
 * every needed function into one static table; if the library or any symbol is missing, the table
 * is withheld and each decoder returns null. icon_picture picks the path by kind: raster bytes go
 * through the pixbuf loader and are scaled, while SVG is drawn onto a cairo surface and
 * un-premultiplied. Both paths copy the pixels into an RGBA buffer that the returned image owns.
 */
#include "vey/ui/picture.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace vey::ui {

namespace {

// The picture decoders, with the dozens of libraries they bring, are loaded the first time
// a picture is decoded rather than when the program starts: the main window is on screen
// before any of them is needed.
struct PictureLibs {
  // Each field has the exact pointer type of the library function it is bound to, so calls through
  // the table are type-checked like direct calls.
  decltype(&::rsvg_handle_new_from_data) rsvg_handle_new_from_data;
  decltype(&::rsvg_handle_render_document) rsvg_handle_render_document;
  decltype(&::g_object_unref) g_object_unref;
  decltype(&::g_error_free) g_error_free;
  decltype(&::cairo_image_surface_create) cairo_image_surface_create;
  decltype(&::cairo_create) cairo_create;
  decltype(&::cairo_destroy) cairo_destroy;
  decltype(&::cairo_surface_flush) cairo_surface_flush;
  decltype(&::cairo_surface_destroy) cairo_surface_destroy;
  decltype(&::cairo_image_surface_get_stride) cairo_image_surface_get_stride;
  decltype(&::cairo_image_surface_get_data) cairo_image_surface_get_data;
  decltype(&::gdk_pixbuf_loader_new_with_type) gdk_pixbuf_loader_new_with_type;
  decltype(&::gdk_pixbuf_loader_write) gdk_pixbuf_loader_write;
  decltype(&::gdk_pixbuf_loader_close) gdk_pixbuf_loader_close;
  decltype(&::gdk_pixbuf_loader_get_pixbuf) gdk_pixbuf_loader_get_pixbuf;
  decltype(&::gdk_pixbuf_scale_simple) gdk_pixbuf_scale_simple;
  decltype(&::gdk_pixbuf_add_alpha) gdk_pixbuf_add_alpha;
  decltype(&::gdk_pixbuf_get_rowstride) gdk_pixbuf_get_rowstride;
  decltype(&::gdk_pixbuf_read_pixels) gdk_pixbuf_read_pixels;
};

// None when the libraries are missing: pictures are then simply not shown.
const PictureLibs* picture_libs() {
  // The lambda runs on the first call only; a failed load is remembered as null and never retried.
  static const PictureLibs* loaded = []() -> const PictureLibs* {
    // Its dependencies (GLib, cairo, gdk-pixbuf) come with it, and dlsym searches them too.
    void* rsvg = dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
    if (rsvg == nullptr) return nullptr;
    // Static so the returned pointer stays valid for the rest of the program.
    static PictureLibs libs;
    bool complete = true;
    // Casts each dlsym result to its field's pointer type; every lookup still runs after a
    // failure, but one missing symbol is enough to leave complete false.
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(rsvg, name));
      complete = complete && fn != nullptr;
    };
    bind(libs.rsvg_handle_new_from_data, "rsvg_handle_new_from_data");
    bind(libs.rsvg_handle_render_document, "rsvg_handle_render_document");
    bind(libs.g_object_unref, "g_object_unref");
    bind(libs.g_error_free, "g_error_free");
    bind(libs.cairo_image_surface_create, "cairo_image_surface_create");
    bind(libs.cairo_create, "cairo_create");
    bind(libs.cairo_destroy, "cairo_destroy");
    bind(libs.cairo_surface_flush, "cairo_surface_flush");
    bind(libs.cairo_surface_destroy, "cairo_surface_destroy");
    bind(libs.cairo_image_surface_get_stride, "cairo_image_surface_get_stride");
    bind(libs.cairo_image_surface_get_data, "cairo_image_surface_get_data");
    bind(libs.gdk_pixbuf_loader_new_with_type, "gdk_pixbuf_loader_new_with_type");
    bind(libs.gdk_pixbuf_loader_write, "gdk_pixbuf_loader_write");
    bind(libs.gdk_pixbuf_loader_close, "gdk_pixbuf_loader_close");
    bind(libs.gdk_pixbuf_loader_get_pixbuf, "gdk_pixbuf_loader_get_pixbuf");
    bind(libs.gdk_pixbuf_scale_simple, "gdk_pixbuf_scale_simple");
    bind(libs.gdk_pixbuf_add_alpha, "gdk_pixbuf_add_alpha");
    bind(libs.gdk_pixbuf_get_rowstride, "gdk_pixbuf_get_rowstride");
    bind(libs.gdk_pixbuf_read_pixels, "gdk_pixbuf_read_pixels");
    // A partly bound table is never handed out.
    return complete ? &libs : nullptr;
  }();
  return loaded;
}

// An RGB image that owns its pixel buffer.
std::unique_ptr<Fl_RGB_Image> owned_rgba(std::vector<unsigned char> pixels, int w, int h) {
  // The pixels are copied into a new[] array, and alloc_array makes the image delete that array
  // itself, so the image alone owns its pixels.
  auto* data = new unsigned char[pixels.size()];
  std::memcpy(data, pixels.data(), pixels.size());
  auto image = std::make_unique<Fl_RGB_Image>(data, w, h, 4);
  image->alloc_array = 1;
  return image;
}

// A PNG or JPEG picture through the pixbuf loader, which is told exactly how many bytes there
// are (the toolkit's in-memory JPEG reader takes no length and would read past the end of a
// truncated picture), and which keeps the toolkit's image library out of the program's start.
std::unique_ptr<Fl_RGB_Image> pixbuf_picture(const char* type, std::string_view bytes, int w, int h) {
  const PictureLibs* lib = picture_libs();
  if (lib == nullptr) return nullptr;
  // A null loader, for instance for a type the installed pixbuf has no module for, simply yields
  // no picture.
  GdkPixbufLoader* loader = lib->gdk_pixbuf_loader_new_with_type(type, nullptr);
  if (loader == nullptr) return nullptr;
  GError* error = nullptr;
  // Write and close must both succeed; close is only given the error slot when write left it
  // empty, so a second error never overwrites the first.
  bool ok =
      lib->gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error) != 0;
  ok = lib->gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) != 0 && ok;
  if (error != nullptr) lib->g_error_free(error);
  std::unique_ptr<Fl_RGB_Image> image;
  // The decoded pixbuf belongs to the loader and is not unreffed here; unreffing the loader last
  // releases it.
  GdkPixbuf* decoded = ok ? lib->gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // Scaled to exactly w by h, whatever the source's aspect ratio.
  GdkPixbuf* sized = decoded != nullptr ? lib->gdk_pixbuf_scale_simple(decoded, w, h, GDK_INTERP_BILINEAR) : nullptr;
  if (sized != nullptr) {
    // Guarantees four channels; FALSE means no colour is turned transparent.
    GdkPixbuf* rgba = lib->gdk_pixbuf_add_alpha(sized, FALSE, 0, 0, 0);
    if (rgba != nullptr) {
      const int stride = lib->gdk_pixbuf_get_rowstride(rgba);
      const guchar* src = lib->gdk_pixbuf_read_pixels(rgba);
      std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
      // Rows are copied one by one because the pixbuf's rowstride can exceed w * 4; for w = 48
      // each copy takes 192 bytes starting at y * stride.
      for (int y = 0; y < h; ++y) std::memcpy(&pixels[static_cast<std::size_t>(y) * w * 4], src + y * stride, w * 4);
      image = owned_rgba(std::move(pixels), w, h);
      lib->g_object_unref(rgba);
    }
    lib->g_object_unref(sized);
  }
  lib->g_object_unref(loader);
  return image;
}

}  // namespace

bool load_picture_decoders() {
  return picture_libs() != nullptr;
}

std::unique_ptr<Fl_RGB_Image> svg_picture(std::string_view svg, int w, int h) {
  const PictureLibs* lib = picture_libs();
  if (lib == nullptr) return nullptr;
  GError* error = nullptr;
  // An unparseable SVG gives a null handle, whose error is freed before returning no picture.
  RsvgHandle* handle = lib->rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (handle == nullptr) {
    if (error != nullptr) lib->g_error_free(error);
    return nullptr;
  }
  cairo_surface_t* surface = lib->cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = lib->cairo_create(surface);
  // The viewport covers the whole surface, so the document is fitted into the w by h box.
  RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
  const bool drawn = lib->rsvg_handle_render_document(handle, cr, &viewport, &error) != 0;
  if (error != nullptr) lib->g_error_free(error);
  // The context is destroyed and the surface flushed before its memory is read, so all drawing has
  // landed in the pixel data.
  lib->cairo_destroy(cr);
  lib->cairo_surface_flush(surface);

  std::unique_ptr<Fl_RGB_Image> image;
  if (drawn) {
    // Cairo keeps premultiplied native-endian ARGB; the toolkit wants straight RGBA bytes.
    const int stride = lib->cairo_image_surface_get_stride(surface);
    const unsigned char* src = lib->cairo_image_surface_get_data(surface);
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint32_t px;
        // Reading each pixel as a native-endian 32-bit word puts alpha in the top byte and red,
        // green and blue below it, whatever the machine's byte order.
        std::memcpy(&px, src + y * stride + x * 4, 4);
        const unsigned a = px >> 24;
        // Undoes premultiplication. With a = 128 and a stored red of 64, the result is 64 * 255 /
        // 128 = 127; min caps rounding overshoot at 255, and fully transparent pixels become 0.
        auto straight = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, c * 255u / a); };
        unsigned char* out = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        out[0] = static_cast<unsigned char>(straight((px >> 16) & 0xFF));
        out[1] = static_cast<unsigned char>(straight((px >> 8) & 0xFF));
        out[2] = static_cast<unsigned char>(straight(px & 0xFF));
        out[3] = static_cast<unsigned char>(a);
      }
    }
    image = owned_rgba(std::move(rgba), w, h);
  }
  lib->cairo_surface_destroy(surface);
  lib->g_object_unref(handle);
  return image;
}

std::unique_ptr<Fl_RGB_Image> icon_picture(const IconBytes& icon, int w, int h) {
  switch (icon.kind) {
    case IconKind::png:
      return pixbuf_picture("png", icon.bytes, w, h);
    case IconKind::jpeg:
      return pixbuf_picture("jpeg", icon.bytes, w, h);
    case IconKind::svg:
      return svg_picture(icon.bytes, w, h);
  }
  // Reached only when kind holds a value outside the three listed.
  return nullptr;
}

}  // namespace vey::ui
