// gRPC for the length of a program's main: made before any channel, stub, server or completion
// queue, and shut down after all of them are gone, before main returns.
//
// gRPC shuts itself down when its last user goes. When that user is let go of on one of gRPC's
// own threads, the clean-up runs on a detached thread, which may still be running while the
// program's exit handlers and static destructors do: an abort at exit. Held for the whole of
// main, this is the last user, so gRPC ends on the main thread, at a point of the program's
// choosing, and nothing of it runs afterwards.
//
//   int main(int argc, char** argv) {
//     tzm::GrpcLifetime grpc;
//     QCoreApplication app(argc, argv);
//     int code = run();          // every gRPC object is gone when this returns
//     if (!grpc.shutDown()) ...  // something of gRPC outlived it: say so
//     return code;
//   }
#pragma once

#include <chrono>

namespace tzm {

class GrpcLifetime {
 public:
  static constexpr std::chrono::seconds kShutdownLimit{5};

  GrpcLifetime();
  // Shuts down, if shutDown() did not.
  ~GrpcLifetime();
  GrpcLifetime(const GrpcLifetime&) = delete;
  GrpcLifetime& operator=(const GrpcLifetime&) = delete;

  // Lets go of gRPC and waits until it has ended and its threads are gone, at most `limit` when
  // some user of gRPC is still alive. False when gRPC still runs at the end of that: a channel,
  // call, server or queue outlived the program's own objects. Only the first call shuts down;
  // later ones tell the same answer.
  [[nodiscard]] bool shutDown(std::chrono::milliseconds limit = kShutdownLimit);

 private:
  bool _shutDown = false;
  bool _ended = false;
};

}  // namespace tzm
