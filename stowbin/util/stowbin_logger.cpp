/*
 * Passes a notice to the installed sink, or writes it to stderr when there is none. One
 * non-recursive mutex is held while the sink runs, so a sink must not log or call setSink itself.
 */
#include "stowbin/util/stowbin_logger.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace stowbin {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

StowbinLogger::Sink& currentSink() {
  static StowbinLogger::Sink sink;
  return sink;
}

}  // namespace

void StowbinLogger::i(std::string_view message) {
  std::lock_guard lock(sinkMutex());
  if (auto& sink = currentSink()) {
    sink(message);
    return;
  }
  std::string line(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void StowbinLogger::setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  currentSink() = std::move(sink);
}

}  // namespace stowbin
