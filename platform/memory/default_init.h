// Arrays whose new elements are left as they come from the allocator.
//
// A std::vector fills every element that resize or the sized constructor
// adds with zeros (value-initialises it). For a large array that is then
// written whole, such as the keys of an order made by worker threads, that
// fill is a pass over the whole memory for nothing, on the calling thread,
// and it is also where the array's fresh pages are first touched. With this
// allocator resize and the sized constructor default-initialise instead,
// which for the plain types they hold (bytes, record numbers, sort items)
// writes nothing: the memory is first touched by whoever writes it.
//
// Whoever makes such an array writes every element it adds before anything
// reads it. Elements given a value (push_back, insert, assign, resize with a
// value) are initialised as in any vector.
#pragma once

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

template <class T>
class DefaultInitAllocator : public std::allocator<T> {
 public:
  using value_type = T;
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };

  DefaultInitAllocator() noexcept = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  // Without arguments: default-initialised, that is left unwritten for a
  // trivial type.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), p,
                                                        std::forward<Args>(args)...);
  }
};

template <class T, class U>
bool operator==(const DefaultInitAllocator<T>&, const DefaultInitAllocator<U>&) noexcept {
  return true;
}

template <class T>
using DefaultInitVector = std::vector<T, DefaultInitAllocator<T>>;

// Equal to a plain vector of the same elements.
template <class T>
bool operator==(const DefaultInitVector<T>& a, const std::vector<T>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace platform
