// The program's entry. Until the app library exists it reports what the build holds.
#include <cstdio>

int main() {
  std::puts("Tessamir: this build holds the background worker's foundations:");
  std::puts("  the box database engine, the stored records and secrets at rest,");
  std::puts("  the channel cipher chain with its key schedule and ratchet,");
  std::puts("  the relay protocol, share packages and attachment utilities.");
  std::puts("The app itself (worker, message pipeline, screens) is not part of this build yet.");
  return 0;
}
