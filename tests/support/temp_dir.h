// A temporary directory removed with its contents when the object ends.
#pragma once

#include <string>

class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // PATH joined with NAME.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Creates a file NAME with CONTENT; returns its path.
  std::string write(const std::string& name, const std::string& content = "") const;

 private:
  std::string path_;
};

// Where temporary files go: $TMPDIR, or /tmp when it is unset or empty.
std::string temporary_files_dir();

// Reads the whole file at PATH.
std::string read_file(const std::string& path);
