/*
 * Checks that an object starts with one reference and deletes itself at the last release: one plus
 * two added makes three releases.
 */
#include "base/RefCounted.h"

#include <gtest/gtest.h>

namespace {

struct Counted : RefCounted {
  explicit Counted(bool* deleted) : deleted(deleted) {}
  ~Counted() override { *deleted = true; }
  bool* deleted;
};

}  // namespace

TEST(RefCounted, TheLastReleaseDeletesTheObject) {
  bool deleted = false;
  Counted* object = new Counted(&deleted);  // holds one reference
  object->addRef();
  object->addRef();
  object->release();
  object->release();
  EXPECT_FALSE(deleted);
  object->release();
  EXPECT_TRUE(deleted);
}
