// Where a served controller keeps what it makes: RUNTIME/brixsim/NAME, RUNTIME being
// $XDG_RUNTIME_DIR when it is set to an absolute path, else /tmp/brixsim-UID. Every folder on the
// way to RUNTIME must be root's or this user's and closed to others' writing unless it is sticky
// (as /tmp is); every folder from there on must be a real folder of this user that nobody else may
// enter. The folder is held open, and what is in it is reached through that descriptor: a name
// that someone moves or replaces later leads nowhere else.
#pragma once

#include <string>

// True for a name of 1..64 letters, digits, '.', '_' or '-' that starts with neither '.' nor '-',
// so that a name never reaches outside its folder nor reads as an option.
bool runtimefolder_ValidName(const std::string& name);

class RuntimeFolder {
 public:
  RuntimeFolder() = default;
  ~RuntimeFolder();
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

  // The folder of name, made when missing (mode 0700); false with the reason in *error.
  bool Make(const std::string& name, std::string* error);
  // The folder of name as it is, checked as Make checks it; false with the reason in *error, and
  // *missing set when the folder (or one on the way) does not exist.
  bool Find(const std::string& name, std::string* error, bool* missing);

  const std::string& path() const { return path_; }  // for people to read
  int descriptor() const { return folder_; }
  // A path to entry that leads through the open folder, whatever becomes of its name.
  std::string Through(const std::string& entry) const;
  // Removes the (empty) folder from its parent.
  void Remove() const;

 private:
  bool Open(const std::string& name, bool make, std::string* error, bool* missing);

  std::string path_;
  std::string name_;
  int parent_ = -1;
  int folder_ = -1;
};
