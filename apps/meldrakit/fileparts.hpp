// The parts an assembly of files reads: each file's objects, or the ranges a file of
// many parts was kept in, whose parts become objects only when asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assembly.hpp"
#include "io/results.hpp"

namespace meldrakit {

class FileParts final : public meldra::PartSource {
 public:
  // Appends the parts of one file that was read (its objects, or its ranges).
  void Add(const tsxhost::PartsImport& file);

  int32_t Count() const override { return static_cast<int32_t>(entries_.size()); }
  meldra::PartView View(int32_t p) const override;
  // Made in the scene on the first request. Throws std::bad_alloc.
  tsxSOBJ Object(int32_t p) override;
  uint64_t MaterialList(int32_t p) const override;
  // The faces of the parts read as objects go (they are not written once the parts
  // are joined): their memory serves the objects the assembly makes. Parts kept in
  // ranges keep theirs.
  void FacesDone() override;

  std::string Name(int32_t p) const;
  // Every part as an object, in order, those kept in ranges made now.
  std::vector<tsxSOBJ> Objects();

 private:
  struct Entry {
    tsxSOBJ object = 0;                     // read, or made from the ranges
    tsxhost::PartRanges* ranges = nullptr;  // nil: read as an object
    std::size_t index = 0;                  // its part in ranges
  };
  std::vector<Entry> entries_;
  std::vector<std::shared_ptr<tsxhost::PartRanges>> held_;
};

}  // namespace meldrakit
