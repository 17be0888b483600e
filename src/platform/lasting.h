// An object in the library's static storage that static destruction never destroys: while the
// process exits, other threads may still be using it. Its storage goes with the library's image,
// so an object that holds nothing outside it (a lock) needs no release when the library is
// unloaded early; one that allocates (a table) is destroyed there with Destroy().
#pragma once

#include <new>
#include <utility>

template <typename T>
class Lasting {
 public:
  template <typename... Args>
  explicit Lasting(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  Lasting(const Lasting&) = delete;
  Lasting& operator=(const Lasting&) = delete;

  T& operator*() { return *get(); }
  T* operator->() { return get(); }
  // For the library's early unload: nothing may use the object afterwards.
  void Destroy() { get()->~T(); }

 private:
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }

  alignas(T) unsigned char storage_[sizeof(T)];
};
