// The files of one output (an OBJ and its MTL, a glTF and its buffer, or one file alone)
// written whole or not at all, as a set. Every writer of the host library writes
// through it.
//
// Each file is written to a temporary file in its target's folder, named
// `.meldrakit-XXXXXX.tmp` (whatever the target's name, so any name the file system
// allows can be written). Only when every file of the set is complete are they renamed
// into place, the companions first and the main file last; a rename that fails puts
// back the targets already replaced. So a failure leaves the targets as they were and
// no new file, and a kill leaves at most temporaries, which are locked while their
// writer lives: the next write into that folder removes the ones nobody holds. A
// rewritten target keeps its permissions; a new one gets 0666 less the umask.
#pragma once

#include <sys/uio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tsxhost {

class OutputSet;

// One file of a set: its bytes go to its temporary file.
class OutputFile {
 public:
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The bytes to write; written at the commit, or earlier by MaybeFlush.
  std::string& buffer() { return buffer_; }
  // Writes the pieces (after the buffer) one after another, in one call where the
  // kernel takes them all. false when the system refuses (the set's error says why).
  bool WritePieces(std::vector<iovec> pieces);
  // Writes the buffer when it has grown large.
  bool MaybeFlush();
  const std::string& path() const { return path_; }

 private:
  friend class OutputSet;
  OutputFile(OutputSet* set, std::string path) : set_(set), path_(std::move(path)) {}
  bool Flush();
  bool Fail();

  OutputSet* set_;
  std::string path_;    // the target
  std::string tmp_;     // the temporary; empty once placed or gone
  std::string backup_;  // the former target, kept while the set is placed
  int fd_ = -1;
  std::string buffer_;
};

class OutputSet {
 public:
  // keep: files the set must never replace; Add refuses them (SameFile).
  explicit OutputSet(std::vector<std::string> keep = {}) : keep_(std::move(keep)) {}
  ~OutputSet();  // temporaries not placed are removed
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Adds the file at path to the set and opens its temporary; the file added last is
  // the main file. nullptr with error() set when the folder refuses.
  OutputFile* Add(const std::string& path);
  // Writes what is left of every file and renames them into place, the main file
  // last; false with error() set ("PATH: cannot write (why)") and every target as it
  // was when any step fails.
  bool Commit();
  const std::string& error() const { return error_; }

 private:
  friend class OutputFile;
  bool Fail(const std::string& path);
  void Undo(std::size_t placed);

  std::vector<std::unique_ptr<OutputFile>> files_;
  std::vector<std::string> keep_;
  std::string error_;
};

struct ExportResult;

// Adds the file at path to the output, or sets result->error and gives nullptr.
OutputFile* AddFile(OutputSet& output, const std::string& path, ExportResult* result);
// Puts the output's files in place and sets result->ok, or sets result->error.
bool CommitOutput(OutputSet& output, ExportResult* result);

// True when the two names are one file: by the file system where both exist (links,
// another spelling, case on a folding file system), else by their canonical paths.
bool SameFile(const std::string& a, const std::string& b);

// The companion written beside path with the extension (".mtl", ".bin"): the name
// without its extension, where every character that would not survive the line or
// the field that names it in the main file (control characters, spaces at either end)
// is '_'. FilesWritten and the writers agree through it.
std::string CompanionPath(const std::string& path, const char* extension);

}  // namespace tsxhost
