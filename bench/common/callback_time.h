// A slot callback that records when it ran, for the interrupt latency benches.
#pragma once

#include <atomic>
#include <cstdint>

#include "BrixSDK_CE.h"
#include "monotonic.h"

// monotonic_Ns() of the last call of benchcallback_Record (0 until the next one when cleared).
inline std::atomic<int64_t> gCallbackAtNs{0};

inline int32_t KOR_CALL benchcallback_Record() {
  gCallbackAtNs.store(monotonic_Ns());
  return 1;
}
