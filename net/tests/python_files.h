// Files for the python3 reference runs of the net tests: a script and its
// input are written to a temporary folder and python3 runs the script there.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/tests/python_oracle.h"

class PythonFiles {
 public:
  PythonFiles() {
    char pattern[] = "/tmp/larkspan-net-XXXXXX";
    if (mkdtemp(pattern)) folder_ = pattern;
  }
  ~PythonFiles() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  bool ok() const { return !folder_.empty(); }
  // Writes a file in the folder and answers its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs the script with the arguments; *ok false when python3 failed.
  std::string Run(const std::string& script, const std::string& arguments, bool* ok) const {
    std::string path = Write("script.py", script);
    return RunPython(path + " " + arguments, ok);
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};
