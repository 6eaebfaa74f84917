/*
 * Adds a file's parts to the scene through the caller's make function, collecting their handles in
 * out->parts.
 */
#include "io/results.hpp"

#include <new>

namespace tsxhost {

void AddFileParts(std::size_t count, const std::function<tsxSOBJ(std::size_t)>& make,
                  const std::string& where, PartsImport* out) {
  try {
    for (std::size_t i = 0; i < count; ++i) {
      const tsxSOBJ obj = make(i);
      if (!obj) {
        out->error = where + ": the host cannot hold this mesh";
        break;
      }
      out->parts.push_back(obj);
    }
  } catch (const std::bad_alloc&) {
    out->error = where + ": out of memory";
  }
  // On any error, every handle in out->parts is deleted and the list is emptied.
  if (out->error.empty()) return;
  for (const tsxSOBJ obj : out->parts) tsxSobjDelete(obj);
  out->parts.clear();
}

}  // namespace tsxhost
