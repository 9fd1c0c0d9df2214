// The yardstick for the window client's start-up: the least an FLTK program can do to put one
// window of the same size and colour on screen. With --label it also draws one line of text, so
// the cost of loading fonts shows apart from the cost of the window.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>

#include <cstring>

int main(int argc, char** argv) {
  Fl_Double_Window window(100, 100, 560, 338, "vey");
  window.color(fl_rgb_color(0x4C, 0x58, 0x44));
  if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
    auto* label = new Fl_Box(16, 8, 200, 26, "vey");
    label->labelcolor(FL_WHITE);
    label->labelsize(19);
  }
  window.end();
  window.show();
  return Fl::run();
}
