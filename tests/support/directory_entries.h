// The names in a directory, for checks that nothing else was left there.
#pragma once

#include <dirent.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// DIR's entries other than "." and "..", sorted; empty when it cannot be read.
inline std::vector<std::string> directory_entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}
