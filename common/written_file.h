// Files the project writes (memory images and their temporary files, traces, the tool's outputs,
// the served controller's state).
// A file this process makes is owner-only from its creation and gets its lasting mode only once
// its data are in, so that nobody else can open it early and read what goes in later. Writes
// past a file-size limit fail with EFBIG, as a full disk fails with ENOSPC, instead of raising a
// SIGXFSZ that would end the program.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Makes path as a new owner-only file for writing, after removing a file of that name (a
// temporary file left by an earlier process of the same id); links are not followed. -1 with errno.
int writtenfile_CreateNew(const std::string& path);
// Opens path for writing with its contents dropped. An existing file keeps its mode (*newMode = 0);
// a missing one is made owner-only and *newMode is the mode to give it once it is written. -1
// with errno.
int writtenfile_OpenReplacing(const std::string& path, mode_t* newMode);
// The mode a file made by open(2) with 0666 gets: 0666 less the process's umask (0600 where
// the umask cannot be read without changing it).
mode_t writtenfile_DefaultMode();
// Writes all size bytes of data, going on after EINTR; false with errno when a write fails
// (EFBIG past the file-size limit). Holds SIGXFSZ back in the calling thread meanwhile and takes
// the one its own write raised, so the program's own handling of that signal is left as it is.
bool writtenfile_WriteAll(int fd, const void* data, size_t size);
// ftruncate(2) with the same handling of the file-size limit; false with errno.
bool writtenfile_Resize(int fd, off_t size);
