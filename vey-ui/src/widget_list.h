#pragma once
// Helpers for windows that rebuild their contents in place.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

#include <memory>

namespace vey::ui {

// Removes every child; each is deleted once the toolkit is back in its event loop, so a button
// whose own action asked for the rebuild is not deleted under it.
inline void clear_window(Fl_Group* group) {
  while (group->children() > 0) {
    Fl_Widget* child = group->child(group->children() - 1);
    group->remove(child);
    Fl::delete_widget(child);
  }
  group->resizable(group);
}

// Repaints what lies under a widget that has no box of its own, such as a label whose text just
// changed, so the old text does not show through.
inline void redraw_area(Fl_Widget* widget) {
  if (Fl_Window* window = widget->window()) {
    window->damage(FL_DAMAGE_ALL, widget->x(), widget->y(), widget->w(), widget->h());
  }
}

// A box that shows a picture and owns it.
class PictureBox : public Fl_Box {
 public:
  PictureBox(int x, int y, int w, int h, std::unique_ptr<Fl_RGB_Image> picture)
      : Fl_Box(x, y, w, h), picture_(std::move(picture)) {
    image(picture_.get());
  }

 private:
  std::unique_ptr<Fl_RGB_Image> picture_;
};

}  // namespace vey::ui
