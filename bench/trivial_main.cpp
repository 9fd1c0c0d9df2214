// The start-up cost of an empty C++ program with the standard streams: the floor that `vey help`
// is compared against.
#include <iostream>

int main() {
  std::cout << "hello\n";
  return 0;
}
