#include "platform/memory.h"

#include <gtest/gtest.h>

namespace {

class AllocatorSeam : public ::testing::Test {
 protected:
  void TearDown() override { allocation_faults::Reset(); }
};

TEST_F(AllocatorSeam, FailsExactlyTheNthAllocation) {
  allocation_faults::FailNth(2);
  void* a = HeapAllocate(16);
  void* b = GlobalAlloc(GPTR, 16);
  void* c = HeapAllocate(16);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  HeapRelease(a);
  HeapRelease(c);
}

TEST_F(AllocatorSeam, CountsLiveBlocks) {
  long before = allocation_faults::LiveBlocks();
  void* a = HeapAllocate(8);
  HGLOBAL g = GlobalAlloc(GPTR, 8);
  EXPECT_EQ(allocation_faults::LiveBlocks(), before + 2);
  HeapRelease(a);
  EXPECT_EQ(GlobalFree(g), nullptr);
  EXPECT_EQ(allocation_faults::LiveBlocks(), before);
}

TEST_F(AllocatorSeam, GlobalMemoryIsZeroFilled) {
  auto* p = static_cast<unsigned char*>(GlobalAlloc(GPTR, 4096));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
  GlobalFree(p);
}

TEST_F(AllocatorSeam, FailFromFailsEveryLaterAllocation) {
  allocation_faults::FailFrom(1);
  EXPECT_EQ(HeapAllocate(1), nullptr);
  EXPECT_EQ(GlobalAlloc(GPTR, 1), nullptr);
}

struct Counted : SeamAllocated {
  int value = 7;
};

TEST_F(AllocatorSeam, SeamAllocatedObjectsYieldNullWhenMemoryFails) {
  allocation_faults::FailNth(1);
  Counted* c = new Counted;
  EXPECT_EQ(c, nullptr);
  c = new Counted;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->value, 7);
  delete c;
}

}  // namespace
