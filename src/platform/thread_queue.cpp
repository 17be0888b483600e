/*
 * The first push on a thread allocates the deque and the pop that empties it frees it, so front()
 * runs only on a waiting message.
 */
#include "platform/thread_queue.h"

#include <deque>

namespace {

thread_local std::deque<PlatformMessage>* tQueue = nullptr;

}  // namespace

void threadqueue_Push(const PlatformMessage& message) {
  if (tQueue == nullptr) tQueue = new std::deque<PlatformMessage>;
  tQueue->push_back(message);
}

bool threadqueue_Pop(PlatformMessage* out) {
  if (tQueue == nullptr) return false;
  *out = tQueue->front();
  tQueue->pop_front();
  if (tQueue->empty()) {
    delete tQueue;
    tQueue = nullptr;
  }
  return true;
}
