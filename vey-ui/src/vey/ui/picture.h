#pragma once
// Pictures for the windows: the embedded SVG icon and shelf art, decoded into RGB images the
// toolkit can draw. SVG goes through librsvg, PNG and JPEG through its pixbuf loader; both are
// loaded on first use.
#include <FL/Fl_RGB_Image.H>

#include <memory>
#include <string_view>

#include "vey/ui/icon_bytes.h"

namespace vey::ui {

// An SVG document drawn at w × h; none when it does not parse.
std::unique_ptr<Fl_RGB_Image> svg_picture(std::string_view svg, int w, int h);

// Loads the picture decoders now if they are not loaded yet (any thread); true when they are
// there. Decoding loads them on first use otherwise.
bool load_picture_decoders();

// Shelf art at w × h; none when it does not decode.
std::unique_ptr<Fl_RGB_Image> icon_picture(const IconBytes& icon, int w, int h);

}  // namespace vey::ui
