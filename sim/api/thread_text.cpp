/*
 * Keeps returned C strings alive after the call as per-thread heap copies.
 */
#include "api/thread_text.h"

#include <cstdlib>
#include <cstring>

const char* threadtext_Keep(ThreadTextKind kind, const std::string& text) {
  char* const kept = static_cast<char*>(std::malloc(text.size() + 1));
  if (kept == nullptr) return nullptr;
  std::memcpy(kept, text.c_str(), text.size() + 1);
  void* const before = threadtext_Block(kind);
  if (!threadtext_SetBlock(kind, kept)) {
    std::free(kept);
    return nullptr;
  }
  // Released only after the new block is stored, so a refusal leaves the old text readable.
  std::free(before);
  return kept;
}
