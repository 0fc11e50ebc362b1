// Text to the standard streams ends its lines as the host's text does.
#include "host/streams.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StreamsTest, TextLineEndsAreTheHostsAndOtherBytesStay) {
  EXPECT_EQ(host::TextLines("a\nb\r\x1A\n"),
            "a" + std::string(host::kLineEnd) + "b\r\x1A" + std::string(host::kLineEnd));
}

}  // namespace
