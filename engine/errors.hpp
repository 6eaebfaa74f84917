// Numbered messages: the codes, their texts and the display that shows them. A run
// reports through its RunContext (runcontext.hpp).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace meldra {

// The program's own codes (host codes are passed on unchanged).
enum : int32_t {
  kErrNoMemory = -2,
  kErrFirstNotSelected = -1001,
  kErrSecondNotSelected = -1002,
  kErrFirstNotSuitable = -1003,
  kErrSecondNotSuitable = -1004,
  kErrSameObject = -1005,
  kErrJunctionNotFound = -1006,
  kErrFirstGone = -1007,
  kErrSecondGone = -1008,
  kErrZeroScale = -1009,
  kErrNoThirdObject = -1010,
  kErrAborted = -1100,
  kWarnStepsEstimate = -1101,
};

enum class MessageType { Warning, Error, Information };

struct Message {
  MessageType type;
  std::string_view text;
};

// The message of a code, by exact value; unknown codes get message 99 (an error).
Message MessageFor(int32_t code);

// Shows one modal message and returns when the user has closed it.
class MessageDisplay {
 public:
  virtual ~MessageDisplay() = default;
  virtual void ShowMessage(MessageType type, std::string_view text) = 0;
};

// The class library's number conversion errors: the only raised errors of the tool.
// what() is the text its default handling shows in a stop-icon box.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace meldra
