// Files a reader opens: the file the user named, and the companions that file names
// (a glTF's buffers, an OBJ's material libraries, the texture maps of a library, the
// files a format refers to). A downloaded file must not make the tool read anything
// else the user can read, nor wait for ever on a special file:
//   - only regular files are opened: a FIFO, device or socket is refused before any
//     byte is read (opened without waiting, then checked);
//   - a companion stays inside the folder of the file that names it: no absolute
//     name, no `..` out of it, no symbolic link that leads out of it.
#pragma once

#include <string>

namespace tsxhost {

// Opens path for reading when it is a regular file. Returns the descriptor (blocking,
// close-on-exec), or -1 with why set: the system's reason ("No such file or
// directory"), "is a folder", or "is not a regular file (a FIFO, device or socket)".
int OpenRegularFile(const std::string& path, std::string* why);

// The folder that the companions of one file must stay in.
class CompanionFolder {
 public:
  // The folder of namingFile (the current folder when it has none).
  explicit CompanionFolder(const std::string& namingFile);

  // The companion `name`, as the naming file writes it (relative to its folder):
  // the path to open, or empty with why set ("lies outside the file's folder" for an
  // absolute name, a `..` out of the folder or a link out of it). A name that is
  // inside but does not exist comes back as its path; opening it says so.
  std::string Resolve(const std::string& name, std::string* why) const;
  // The same for a path already joined to the folder (folder + "/" + name, as the
  // model-reading library builds it).
  std::string ResolveJoined(const std::string& joined, std::string* why) const;

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;  // as given, "." when none
  std::string real_;    // resolved, no trailing slash; empty when it cannot be resolved
};

// A reason from the two calls above worded to follow "it", for messages about a file
// that a file names ("'data.bin': it lies outside the file's folder", "it cannot be
// opened (No such file or directory)").
std::string AsPredicate(const std::string& why);

}  // namespace tsxhost
