#pragma once

#include <memory>

namespace tarvelin {

// Calls a C library's release function on a handle it made.
template <typename T, auto Release>
struct ReleaseWith {
  void operator()(T* handle) const {
    if (handle) Release(handle);
  }
};

// One owner for a C library's handle, released by its own function when
// it goes: CHandle<GBytes, g_bytes_unref>. Instead of a deleter struct per
// kind of handle.
template <typename T, auto Release>
using CHandle = std::unique_ptr<T, ReleaseWith<T, Release>>;

}  // namespace tarvelin
