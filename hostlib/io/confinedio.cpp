/*
 * Serves the model-reading library reads only: the main file by its exact name, and any other name
 * only once Allowed has mapped it through CompanionFolder::ResolveJoined to a path inside the main
 * file's folder. Open refuses write, append and update modes, opens through OpenRegularFile and
 * wraps the descriptor in the library's stream. Refused companions are recorded by their name
 * relative to the folder, and each distinct companion path opened is recorded once.
 */
#include "io/confinedio.hpp"

#include <assimp/DefaultIOStream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tsxhost {
namespace {

// The library's own stream over a file we opened (its constructor is not public).
class FileStream : public Assimp::DefaultIOStream {
 public:
  FileStream(FILE* file, const std::string& name) : DefaultIOStream(file, name) {}
};

}  // namespace

ConfinedIOSystem::ConfinedIOSystem(std::string mainFile)
    : main_(std::move(mainFile)), folder_(main_) {}

// With main_ "a/b/m.gltf" the prefix is "a/b/", so "a/b/tex/x.png" gives "tex/x.png"; a main file
// with no slash, or a name from another folder, comes back whole.
std::string ConfinedIOSystem::NameInFile(const std::string& file) const {
  const std::size_t slash = main_.find_last_of('/');
  const std::string prefix =
      slash == std::string::npos ? std::string() : main_.substr(0, slash + 1);
  if (!prefix.empty() && file.compare(0, prefix.size(), prefix) == 0)
    return file.substr(prefix.size());
  return file;
}

std::string ConfinedIOSystem::Allowed(const std::string& file, std::string* why) const {
  if (main_.empty()) {
    *why = "cannot be read beside bytes in memory";
    return {};
  }
  if (file == main_) return file;
  // The library puts the file's folder before every name, absolute ones too.
  if (const std::string name = NameInFile(file); !name.empty() && name.front() == '/') {
    *why = "lies outside the file's folder";
    return {};
  }
  return folder_.ResolveJoined(file, why);
}

bool ConfinedIOSystem::Exists(const char* file) const {
  std::string why;
  const std::string path = Allowed(file ? file : "", &why);
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

Assimp::IOStream* ConfinedIOSystem::Open(const char* file, const char* mode) {
  const std::string name = file ? file : "";
  const std::string how = mode ? mode : "rb";
  std::string why;
  // Any of w, a or + in the mode counts as writing and is refused before the name is even
  // resolved.
  if (how.find_first_of("wa+") != std::string::npos) {
    refused_.push_back({NameInFile(name), "would be written"});
    return nullptr;
  }
  const std::string path = Allowed(name, &why);
  const int fd = path.empty() ? -1 : OpenRegularFile(path, &why);
  FILE* stream = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (!stream) {
    if (fd >= 0) ::close(fd);
    if (name != main_) refused_.push_back({NameInFile(name), why});
    return nullptr;
  }
  if (name != main_ && std::find(opened_.begin(), opened_.end(), path) == opened_.end())
    opened_.push_back(path);
  return new FileStream(stream, path);
}

void ConfinedIOSystem::Close(Assimp::IOStream* stream) { delete stream; }

}  // namespace tsxhost
