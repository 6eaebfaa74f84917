/*
 * Checks ctx.Report. Each call must store the code as the last error and send exactly one message,
 * of a fixed type and text, to the display. kTable pairs each code with its expected type and
 * text, and every code outside the known MDR and tSX sets falls back to one shared undefined-error
 * text. The display recorder comes from the EngineTest fixture.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace {

using meldra::MessageType;
using meldra_test::EngineTest;
using meldra_test::ShownMessage;

struct Case {
  int32_t code;
  MessageType type;
  const char* text;
};

// Code 0 is information, and -1100 and -1101 are warnings numbered 11 and 12. Code -2 takes an MDR
// text, not a tSX one. Gaps among the tSX codes, the neighbours of the MDR range and the positive
// code 1 all take the undefined text.
const Case kTable[] = {
    {0, MessageType::Information, "MDR : No error."},
    {-1001, MessageType::Error, "MDR : 01 - 1st object is not selected."},
    {-1002, MessageType::Error, "MDR : 02 - 2nd object is not selected."},
    {-1003, MessageType::Error, "MDR : 03 - 1st object is not suitable for MELDRA."},
    {-1004, MessageType::Error, "MDR : 04 - 2nd object is not suitable for MELDRA."},
    {-1005, MessageType::Error, "MDR : 05 - 1st and 2nd objects can not be the same."},
    {-1006, MessageType::Error, "MDR : 06 - Faces (Junction) not found."},
    {-1007, MessageType::Error, "MDR : 07 - Object selected as 1st object no longer exists."},
    {-1008, MessageType::Error, "MDR : 08 - Object selected as 2nd object no longer exists."},
    {-1009, MessageType::Error, "MDR : 09 - Zero(0) scaling factor found."},
    {-1010, MessageType::Error, "MDR : 10 - Can not make 3rd object."},
    {-1100, MessageType::Warning, "MDR : 11 - MELDRAKIT operation aborted by user."},
    {-1101, MessageType::Warning, "MDR : 12 - \"Steps To Go\" may not be correct."},
    {-2, MessageType::Error, "MDR : 13 - No memory available."},
    {-1, MessageType::Error, "tSX : Something generally went wrong."},
    {-3, MessageType::Error, "tSX : Null pointer reference."},
    {-4, MessageType::Error, "tSX : Bad input data."},
    {-5, MessageType::Error, "tSX : General bad data format."},
    {-8, MessageType::Error, "tSX : User abort request."},
    {-10, MessageType::Error, "tSX : Still an error but was reported below."},
    {-11, MessageType::Error, "tSX : Feature unimplemented."},
    {-12, MessageType::Error, "tSX : Bad identifier on data or record."},
    {-13, MessageType::Error, "tSX : Correct file type but wrong version."},
    {-14, MessageType::Error, "tSX : Object not found."},
    {-15, MessageType::Error, "tSX : Data overflow for size of result."},
    {-16, MessageType::Error, "tSX : Value out of range"},
    {-18, MessageType::Error, "tSX : Subsystem improperly initialized."},
    {-50, MessageType::Error, "tSX : Error occurred in I/O"},
    {-51, MessageType::Error, "tSX : Error occurred in Windows"},
    // Codes without a message of their own.
    {-6, MessageType::Error, "MDR : 99 - Undefind error occurred."},
    {-7, MessageType::Error, "MDR : 99 - Undefind error occurred."},
    {-9, MessageType::Error, "MDR : 99 - Undefind error occurred."},
    {-17, MessageType::Error, "MDR : 99 - Undefind error occurred."},
    {-52, MessageType::Error, "MDR : 99 - Undefind error occurred."},
    {-1000, MessageType::Error, "MDR : 99 - Undefind error occurred."},
    {-1011, MessageType::Error, "MDR : 99 - Undefind error occurred."},
    {-1102, MessageType::Error, "MDR : 99 - Undefind error occurred."},
    {1, MessageType::Error, "MDR : 99 - Undefind error occurred."},
};

using ReportErrorTest = EngineTest;

TEST_F(ReportErrorTest, EveryCodeShowsItsMessageOnceAndStaysInLastError) {
  for (const Case& c : kTable) {
    // Reporting an earlier code first proves that Report replaces the last error, not just a zero
    // start. Clearing the display afterwards leaves only the message for c.code to count.
    ctx.Report(12345);  // a value left over from before
    display.shown.clear();
    ctx.Report(c.code);
    EXPECT_EQ(ctx.LastError(), c.code);
    ASSERT_EQ(display.shown.size(), 1u) << c.code;
    EXPECT_EQ(display.shown[0], (ShownMessage{c.type, c.text})) << c.code;
  }
}

// Messages are not deduplicated: each call shows its own.
TEST_F(ReportErrorTest, ACodeReportedTwiceIsShownTwice) {
  ctx.Report(-1006);
  ctx.Report(-1006);
  EXPECT_EQ(display.shown.size(), 2u);
}

// With no display set, Report still records the code and shows nothing.
TEST_F(ReportErrorTest, WithoutADisplayOnlyLastErrorChanges) {
  ctx.SetMessages(nullptr);
  ctx.Report(-2);
  EXPECT_EQ(ctx.LastError(), -2);
  EXPECT_TRUE(display.shown.empty());
}

}  // namespace
