// Large element buffers kept from one layout object to the next on the same thread.
//
// A grid of a thousand tracks or a table of tens of thousands of columns needs a buffer of hundreds of
// kilobytes. Such a buffer is a fresh mapping from the system each time it is allocated, paid for with a page
// fault on every page it fills; a program that builds many documents one after another (the main window
// updating, a fuzz run) paid that for every document. A layout object that is destroyed hands its large
// buffers here, and the next one that needs as much room takes one back. Small buffers go back to the
// allocator as usual, and only a few large ones, of a few megabytes in all, are kept per thread and element
// type.
//
// Under the address sanitizer a kept buffer is poisoned until it is taken again, so that a pointer left into
// the old object's elements is still caught.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PULSARIN_RECYCLED_BUFFERS_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PULSARIN_RECYCLED_BUFFERS_POISON 1
#endif
#if defined(PULSARIN_RECYCLED_BUFFERS_POISON)
#include <sanitizer/asan_interface.h>
#endif

template <class T>
class TRecycledBuffers {
 public:
  // Buffers of at least this many bytes are kept (below it the allocator serves them from its own free
  // lists).
  static constexpr size_t kMinBytes = 64 * 1024;
  // At most this many, and this many bytes in all, are kept per thread and element type.
  static constexpr size_t kMaxKept = 4;
  static constexpr size_t kMaxKeptBytes = 8 * 1024 * 1024;

  // Gives V room for at least N elements, from a kept buffer when V has less room and N is large. V's
  // elements are kept.
  static void Reserve(std::vector<T>& V, size_t N) {
    if (V.capacity() >= N || N * sizeof(T) < kMinBytes) return;
    std::vector<std::vector<T>>& kept = Kept();
    // The smallest kept buffer that is large enough.
    auto best = kept.end();
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (it->capacity() >= N && (best == kept.end() || it->capacity() < best->capacity())) best = it;
    if (best == kept.end()) {
      V.reserve(N);
      return;
    }
    std::vector<T> buffer = std::move(*best);
    kept.erase(best);
    Unpoison(buffer);
    buffer.assign(std::make_move_iterator(V.begin()), std::make_move_iterator(V.end()));
    V.swap(buffer);
    Keep(buffer);
  }

  // Takes V's buffer to keep when it is large; V is left empty either way.
  static void Keep(std::vector<T>& V) {
    V.clear();
    const size_t bytes = V.capacity() * sizeof(T);
    if (bytes < kMinBytes || bytes > kMaxKeptBytes) {
      std::vector<T>().swap(V);
      return;
    }
    std::vector<std::vector<T>>& kept = Kept();
    // The smallest ones go while there would be too many or too many bytes, unless V is smaller still.
    const auto smallest = [&kept] {
      return std::min_element(kept.begin(), kept.end(),
                              [](const auto& A, const auto& B) { return A.capacity() < B.capacity(); });
    };
    while (!kept.empty() && (kept.size() >= kMaxKept || KeptBytes(kept) + bytes > kMaxKeptBytes)) {
      const auto it = smallest();
      if (it->capacity() >= V.capacity()) {
        std::vector<T>().swap(V);
        return;
      }
      Unpoison(*it);
      kept.erase(it);
    }
    Poison(V);
    kept.push_back(std::move(V));
    V = std::vector<T>();
  }

  // How many buffers this thread keeps (tests).
  static size_t KeptCount() { return Kept().size(); }

 private:
  static size_t KeptBytes(const std::vector<std::vector<T>>& Kept) {
    size_t bytes = 0;
    for (const auto& b : Kept) bytes += b.capacity() * sizeof(T);
    return bytes;
  }
  static std::vector<std::vector<T>>& Kept() {
    // Unpoisoned before the thread's list frees them.
    struct TList {
      std::vector<std::vector<T>> Buffers;
      ~TList() {
        for (auto& b : Buffers) Unpoison(b);
      }
    };
    thread_local TList list;
    return list.Buffers;
  }
  static void Poison([[maybe_unused]] std::vector<T>& V) {
#if defined(PULSARIN_RECYCLED_BUFFERS_POISON)
    ASAN_POISON_MEMORY_REGION(V.data(), V.capacity() * sizeof(T));
#endif
  }
  static void Unpoison([[maybe_unused]] std::vector<T>& V) {
#if defined(PULSARIN_RECYCLED_BUFFERS_POISON)
    ASAN_UNPOISON_MEMORY_REGION(V.data(), V.capacity() * sizeof(T));
#endif
  }
};
