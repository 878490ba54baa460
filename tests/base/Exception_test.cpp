/*
 * Checks which text what() returns when no message, a literal or a std::string is given.
 */
#include "base/Exception.h"

#include <gtest/gtest.h>

TEST(Exception, DefaultMessageIsUnknownAndGivenMessageIsKept) {
  EXPECT_STREQ(Exception().what(), "UNKNOWN");
  EXPECT_STREQ(Exception("x").what(), "x");
  EXPECT_STREQ(Exception(std::string("y")).what(), "y");
}
