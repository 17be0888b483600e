// An object that lives from its first use until the library's image goes away: it is built in
// static storage and never destroyed, so threads that still run at process exit may go on
// using it, and an unload leaks nothing (the storage goes with the library). Meant for
// function-local statics, whose construction is thread-safe.
#pragma once

#include <new>

template <typename T>
class Undestroyed {
 public:
  Undestroyed() { new (storage_) T(); }
  T& operator*() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  T* operator->() { return &**this; }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};
