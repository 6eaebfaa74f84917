// The model-reading library's file access, confined: it opens the file the user named
// and, on that file's behalf, only regular files inside its folder (companions.hpp).
// What it opened and what it was refused are kept for the caller.
#pragma once

#include <assimp/IOSystem.hpp>

#include <string>
#include <vector>

#include "io/companions.hpp"

namespace tsxhost {

class ConfinedIOSystem : public Assimp::IOSystem {
 public:
  // A file the library asked for and did not get.
  struct Refusal {
    std::string name;  // as the file names it (relative to its folder)
    std::string why;   // "lies outside the file's folder", "is a FIFO ...", ...
  };

  // mainFile: the file the user named; empty for bytes in memory, which may name no
  // other file at all.
  explicit ConfinedIOSystem(std::string mainFile);

  bool Exists(const char* file) const override;
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;
  void Close(Assimp::IOStream* stream) override;

  // The companions opened, resolved, in order, each once.
  const std::vector<std::string>& opened() const { return opened_; }
  const std::vector<Refusal>& refused() const { return refused_; }

 private:
  // The path to open, or empty with why set.
  std::string Allowed(const std::string& file, std::string* why) const;
  std::string NameInFile(const std::string& file) const;

  std::string main_;
  CompanionFolder folder_;
  std::vector<std::string> opened_;
  std::vector<Refusal> refused_;
};

}  // namespace tsxhost
