// The program's entry. Until the app library exists it reports what the build holds.
#include <cstdio>

int main() {
  std::puts("Tessamir: this build holds the box database engine (stowbin) and its tests.");
  std::puts("The app itself is not part of this build yet.");
  return 0;
}
