// Texts that calls of BrixSim.h return, kept for the calling thread until its next call of the
// same kind. Not thread_local objects with destructors: those would keep the library mapped after
// its unload for as long as the thread lives. A thread's texts are freed when the thread ends, and
// the library's unload before the process ends frees what it can (thread_text_posix.cpp,
// thread_text_win32.cpp).
#pragma once

#include <string>

enum class ThreadTextKind { kDescription, kServedStatus, kTracePath };
constexpr int kThreadTextKinds = 3;

// Copies text into the calling thread's storage of kind and returns it there, replacing what the
// thread kept there before; nullptr (the old text kept) when no memory is left.
const char* threadtext_Keep(ThreadTextKind kind, const std::string& text);

// The OS part: the calling thread's block of kind (from malloc, freed with free at the thread's
// end; nullptr when none), and replacing it (false when the OS refuses).
void* threadtext_Block(ThreadTextKind kind);
bool threadtext_SetBlock(ThreadTextKind kind, void* block);
