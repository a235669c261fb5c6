// A fixture with a connected pair of local stream sockets, for the tests of
// descriptor watches; the watches on them are forgotten before they close.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "device/watch.h"

class SocketPairTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0); }
  void TearDown() override {
    for (int fd : pair_) {
      Dev_ForgetDescriptor(fd);
      close(fd);
    }
  }
  int pair_[2] = {-1, -1};
};
