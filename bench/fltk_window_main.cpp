// The yardstick for the window client's start-up: the least an FLTK program can do to put one
// window of the same size and colour on screen.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

int main(int argc, char** argv) {
  Fl_Double_Window window(100, 100, 560, 338, "vey");
  window.color(fl_rgb_color(0x4C, 0x58, 0x44));
  window.end();
  window.show(argc, argv);
  return Fl::run();
}
