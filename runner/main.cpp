// The program's entry. Started with the internal worker argument it runs the background worker
// (and nothing else); otherwise it reports what the build holds until the app library exists.
#include <cstdio>

#include "tessamir_core/proc/bg_worker_main.h"

int main(int argc, char** argv) {
  if (tzm::isBgWorkerCommandLine(argc, argv)) return tzm::runBgWorker(argc, argv);

  std::puts("Tessamir: this build holds the background worker's foundations:");
  std::puts("  the box database engine, the stored records and secrets at rest,");
  std::puts("  the channel cipher chain with its key schedule and ratchet,");
  std::puts("  the relay protocol, share packages and attachment utilities,");
  std::puts("  and the background worker process with its command records and port.");
  std::puts("The app itself (message pipeline, screens) is not part of this build yet.");
  return 0;
}
