/*
 * Turns a numeric code into a message type and text by scanning one constant table in order, with
 * a fixed error message as the fallback for any code the table lacks. Host codes and the program's
 * own codes share the table, so a caller can pass either kind unchanged.
 */
#include "errors.hpp"

#include <array>
#include <utility>

namespace meldra {
namespace {

// One table entry: a code and the message shown for it; each code appears in exactly one row.
struct Row {
  int32_t code;
  Message message;
};

// Short names that keep the table rows on one line each.
constexpr MessageType E = MessageType::Error;
constexpr MessageType W = MessageType::Warning;

// Looked up by exact value; the texts are the tool's own, typos included.
constexpr std::array kMessages{
    Row{0, {MessageType::Information, "MDR : No error."}},
    Row{-1001, {E, "MDR : 01 - 1st object is not selected."}},
    Row{-1002, {E, "MDR : 02 - 2nd object is not selected."}},
    Row{-1003, {E, "MDR : 03 - 1st object is not suitable for MELDRA."}},
    Row{-1004, {E, "MDR : 04 - 2nd object is not suitable for MELDRA."}},
    Row{-1005, {E, "MDR : 05 - 1st and 2nd objects can not be the same."}},
    Row{-1006, {E, "MDR : 06 - Faces (Junction) not found."}},
    Row{-1007, {E, "MDR : 07 - Object selected as 1st object no longer exists."}},
    Row{-1008, {E, "MDR : 08 - Object selected as 2nd object no longer exists."}},
    Row{-1009, {E, "MDR : 09 - Zero(0) scaling factor found."}},
    Row{-1010, {E, "MDR : 10 - Can not make 3rd object."}},
    Row{-1100, {W, "MDR : 11 - MELDRAKIT operation aborted by user."}},
    Row{-1101, {W, "MDR : 12 - \"Steps To Go\" may not be correct."}},
    Row{-2, {E, "MDR : 13 - No memory available."}},
    Row{-1, {E, "tSX : Something generally went wrong."}},
    Row{-3, {E, "tSX : Null pointer reference."}},
    Row{-4, {E, "tSX : Bad input data."}},
    Row{-5, {E, "tSX : General bad data format."}},
    Row{-8, {E, "tSX : User abort request."}},
    Row{-10, {E, "tSX : Still an error but was reported below."}},
    Row{-11, {E, "tSX : Feature unimplemented."}},
    Row{-12, {E, "tSX : Bad identifier on data or record."}},
    Row{-13, {E, "tSX : Correct file type but wrong version."}},
    Row{-14, {E, "tSX : Object not found."}},
    Row{-15, {E, "tSX : Data overflow for size of result."}},
    Row{-16, {E, "tSX : Value out of range"}},
    Row{-18, {E, "tSX : Subsystem improperly initialized."}},
    Row{-50, {E, "tSX : Error occurred in I/O"}},
    Row{-51, {E, "tSX : Error occurred in Windows"}},
};
// The answer for every unlisted code, e.g. -6, -1102 or any positive value.
constexpr Message kUndefined{E, "MDR : 99 - Undefind error occurred."};

}  // namespace

// A linear scan of the table. MessageFor(-1009) gives the zero-scale error, and MessageFor(-7)
// gives kUndefined.
Message MessageFor(int32_t code) {
  for (const Row& row : kMessages)
    if (row.code == code) return row.message;
  return kUndefined;
}

}  // namespace meldra
