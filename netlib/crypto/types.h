// The owning object list and the number-array types of the cryptography code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using TIntArr = std::vector<int32_t>;
using TLongWordArr = std::vector<uint32_t>;

// A list that owns its objects: deleting an item (Delete, Clear, destruction) frees it; Extract hands the
// item back to the caller without freeing it.
template <class T>
class TVantroCryptoObjectList {
 public:
  TVantroCryptoObjectList() = default;
  TVantroCryptoObjectList(const TVantroCryptoObjectList&) = delete;
  TVantroCryptoObjectList& operator=(const TVantroCryptoObjectList&) = delete;
  TVantroCryptoObjectList(TVantroCryptoObjectList&&) noexcept = default;
  TVantroCryptoObjectList& operator=(TVantroCryptoObjectList&&) noexcept = default;

  // Appends and takes ownership; returns the index.
  size_t Add(std::unique_ptr<T> Item) {
    Items_.push_back(std::move(Item));
    return Items_.size() - 1;
  }
  void Insert(size_t Index, std::unique_ptr<T> Item) {
    Items_.insert(Items_.begin() + Index, std::move(Item));
  }
  // Removes and frees the item at Index.
  void Delete(size_t Index) { Items_.erase(Items_.begin() + Index); }
  // Removes the item at Index and returns it to the caller.
  std::unique_ptr<T> Extract(size_t Index) {
    std::unique_ptr<T> item = std::move(Items_[Index]);
    Items_.erase(Items_.begin() + Index);
    return item;
  }
  void Clear() { Items_.clear(); }
  size_t Count() const { return Items_.size(); }
  T* operator[](size_t Index) const { return Items_[Index].get(); }
  T* Items(size_t Index) const { return Items_.at(Index).get(); }

  auto begin() const { return Items_.begin(); }
  auto end() const { return Items_.end(); }

 private:
  std::vector<std::unique_ptr<T>> Items_;
};
