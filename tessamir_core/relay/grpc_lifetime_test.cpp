// gRPC ends where a program's main says, and says so when something of gRPC outlives that point.
#include "tessamir_core/relay/grpc_lifetime.h"

#include <grpc/grpc.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>

namespace tzm {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<grpc::Channel> channel() {
  return grpc::CreateChannel("127.0.0.1:9", grpc::InsecureChannelCredentials());
}

TEST(GrpcLifetime, EndsGrpcOnceItsUsersAreGoneAndTellsWhenOneOutlivesIt) {
  {
    GrpcLifetime grpc;
    channel().reset();
    EXPECT_TRUE(grpc.shutDown());
    EXPECT_EQ(grpc_is_initialized(), 0) << "ended when shutDown returned";
    EXPECT_TRUE(grpc.shutDown()) << "a second call tells the same";
  }
  {
    GrpcLifetime grpc;
    std::shared_ptr<grpc::Channel> outliving = channel();
    EXPECT_FALSE(grpc.shutDown(50ms));
    EXPECT_NE(grpc_is_initialized(), 0);
    outliving.reset();  // the last user ends gRPC, here on this thread
    EXPECT_EQ(grpc_is_initialized(), 0);
  }
}

}  // namespace
}  // namespace tzm
