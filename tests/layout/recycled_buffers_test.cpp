// Large buffers handed back by destroyed layout objects serve the next one that needs as much room.
#include "render/layout/recycled_buffers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each test has an element type of its own, so that it starts with nothing kept.
template <int Tag>
struct TItem {
  double Values[16] = {};  // 128 bytes: 512 of them reach the size that is kept
};

template <class T>
constexpr size_t kLarge = TRecycledBuffers<T>::kMinBytes / sizeof(T);

}  // namespace

TEST(TRecycledBuffers, TheNextLargeReserveTakesTheKeptBufferAndKeepsItsElements) {
  using T = TItem<1>;
  using Pool = TRecycledBuffers<T>;
  std::vector<T> first(kLarge<T> * 2);
  const T* buffer = first.data();
  Pool::Keep(first);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(Pool::KeptCount(), 1u);

  std::vector<T> second(3);
  second[2].Values[0] = 7;
  Pool::Reserve(second, kLarge<T> + 1);
  EXPECT_EQ(second.data(), buffer);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[2].Values[0], 7);
  EXPECT_GE(second.capacity(), kLarge<T> * 2);
  // The kept buffer was taken; the small one it replaced was not worth keeping.
  EXPECT_EQ(Pool::KeptCount(), 0u);
  Pool::Keep(second);
  EXPECT_EQ(Pool::KeptCount(), 1u);
}

TEST(TRecycledBuffers, SmallBuffersAndSmallReservesGoToTheAllocator) {
  using T = TItem<2>;
  using Pool = TRecycledBuffers<T>;
  std::vector<T> small(kLarge<T> - 1);
  Pool::Keep(small);
  EXPECT_EQ(Pool::KeptCount(), 0u);
  EXPECT_EQ(small.capacity(), 0u);

  std::vector<T> large(kLarge<T>);
  Pool::Keep(large);
  ASSERT_EQ(Pool::KeptCount(), 1u);
  std::vector<T> v;
  Pool::Reserve(v, 10);  // too small to take a kept buffer, and left to grow by itself
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(Pool::KeptCount(), 1u);
  // A vector that already has the room keeps its own buffer.
  std::vector<T> roomy;
  roomy.reserve(kLarge<T>);
  const T* own = roomy.data();
  Pool::Reserve(roomy, kLarge<T>);
  EXPECT_EQ(roomy.data(), own);
  EXPECT_EQ(Pool::KeptCount(), 1u);
}

TEST(TRecycledBuffers, KeepsAFewOfTheLargestAndTakesTheSmallestThatFits) {
  using T = TItem<3>;
  using Pool = TRecycledBuffers<T>;
  std::vector<const T*> data;
  for (size_t i = 1; i <= Pool::kMaxKept; ++i) {
    std::vector<T> v(kLarge<T> * i);
    data.push_back(v.data());
    Pool::Keep(v);
  }
  ASSERT_EQ(Pool::KeptCount(), Pool::kMaxKept);
  // One smaller than every kept buffer is not kept.
  std::vector<T> smaller(kLarge<T>);
  smaller.shrink_to_fit();
  Pool::Keep(smaller);
  EXPECT_EQ(Pool::KeptCount(), Pool::kMaxKept);
  // A larger one takes the place of the smallest.
  std::vector<T> larger(kLarge<T> * 10);
  const T* largest = larger.data();
  Pool::Keep(larger);
  EXPECT_EQ(Pool::KeptCount(), Pool::kMaxKept);

  // Room for two and a half units: the three-unit buffer, not the larger ones.
  std::vector<T> a;
  Pool::Reserve(a, kLarge<T> * 5 / 2);
  EXPECT_EQ(a.data(), data[2]);
  // The one-unit buffer went when the largest came: two units are served by the two-unit buffer.
  std::vector<T> b;
  Pool::Reserve(b, kLarge<T>);
  EXPECT_EQ(b.data(), data[1]);
  std::vector<T> c;
  Pool::Reserve(c, kLarge<T> * 5);
  EXPECT_EQ(c.data(), largest);
  for (auto* v : {&a, &b, &c}) Pool::Keep(*v);
}

TEST(TRecycledBuffers, ABufferLargerThanAnyKeptIsFreshlyAllocated) {
  using T = TItem<4>;
  using Pool = TRecycledBuffers<T>;
  std::vector<T> kept(kLarge<T>);
  Pool::Keep(kept);
  std::vector<T> v;
  Pool::Reserve(v, kLarge<T> * 3);
  EXPECT_GE(v.capacity(), kLarge<T> * 3);
  EXPECT_EQ(Pool::KeptCount(), 1u);
  Pool::Keep(v);
  EXPECT_EQ(Pool::KeptCount(), 2u);
}

TEST(TRecycledBuffers, KeepsNoMoreBytesThanItsLimit) {
  using T = TItem<6>;
  using Pool = TRecycledBuffers<T>;
  const size_t limit = Pool::kMaxKeptBytes / sizeof(T);
  std::vector<T> huge(limit + 1);
  Pool::Keep(huge);
  EXPECT_EQ(Pool::KeptCount(), 0u);
  // Three quarters of the limit is kept; half more would pass it, and is the smaller one, so it goes.
  std::vector<T> large(limit * 3 / 4), half(limit / 2);
  Pool::Keep(large);
  Pool::Keep(half);
  ASSERT_EQ(Pool::KeptCount(), 1u);
  std::vector<T> v;
  Pool::Reserve(v, limit / 2);
  EXPECT_GE(v.capacity(), limit * 3 / 4);
  EXPECT_EQ(Pool::KeptCount(), 0u);
  Pool::Keep(v);
  // A larger one than every kept buffer takes their room.
  std::vector<T> larger(limit * 7 / 8);
  const T* kept = larger.data();
  Pool::Keep(larger);
  ASSERT_EQ(Pool::KeptCount(), 1u);
  Pool::Reserve(v, 1 + limit / 2);
  EXPECT_EQ(v.data(), kept);
}

#if defined(PULSARIN_RECYCLED_BUFFERS_POISON)
// A pointer left into a kept buffer is caught as it would be into freed memory.
TEST(TRecycledBuffersDeathTest, AKeptBufferCannotBeReachedThroughAnOldPointer) {
  using T = TItem<5>;
  std::vector<T> v(kLarge<T>);
  volatile double* old = &v[10].Values[0];
  TRecycledBuffers<T>::Keep(v);
  EXPECT_DEATH(*old = 1, "use-after-poison");
}
#endif
