// Float/text conversions of the accuracy field and the chain that keeps Accuracy, the
// field and the spin arrow in step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "accuracy.hpp"
#include "errors.hpp"
#include "numtext.hpp"
#include "toolstate.hpp"

namespace {

using meldra::ConversionError;

// Builds the exact float error text that the conversions throw for a given input, quotes included.
std::string FloatMessage(const std::string& text) {
  return "'" + text + "' は浮動小数点数ではありません";
}

// Accepted forms include a lone ".", a sign followed by a dot, a dot with an exponent, surrounding
// spaces and leading zeros; a form with no digits reads as 0, and an underflow such as 1e-400
// reads as 0 rather than failing.
TEST(TextToFloat, AcceptsTheGrammar) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0.0},
      {"5", 5.0},
      {"0.01", 0.01},
      {"0.0125", 0.0125},
      {".", 0.0},
      {"+.", 0.0},
      {"-.", 0.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-2.5", -2.5},
      {"+2.5", 2.5},
      {"  1.5  ", 1.5},
      {" -1", -1.0},
      {"1E3", 1000.0},
      {"1e-3", 0.001},
      {"2.5e+2", 250.0},
      {".e5", 0.0},
      {"007", 7.0},
      {"1e-400", 0.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"0.000000000000000000000000000000000000000001e42", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(meldra::TextToFloat(c.text), c.value);
  }
  // The sign of a negative zero survives the conversion.
  EXPECT_TRUE(std::signbit(meldra::TextToFloat("-0")));
}

TEST(TextToFloat, RejectsOtherFormsWithTheClassLibraryText) {
  // Each text must throw ConversionError whose message embeds the text as given; tabs and newlines
  // are refused though spaces are trimmed, as are hex, inf, nan, a comma decimal, a full-width
  // digit and values beyond double range.
  const char* cases[] = {
      "",     " ",     "abc",  "1a",   "e5",    "+",      "-",   "1e",  "1e+",
      "1..2", "1.2.3", "1,5",  "0x10", "inf",   "nan",    "1 2", "\t1", "1\n",
      "--1",  "+-1",   "1e5.", "1e 5", "1E400", "-1e309", "１",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    try {
      meldra::TextToFloat(text);
      ADD_FAILURE() << "accepted";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.what(), FloatMessage(text));
    }
  }
  // Overflow is judged on the value, not on the exponent's sign.
  const std::string huge = "1" + std::string(400, '0') + "e-5";
  EXPECT_THROW(meldra::TextToFloat(huge), ConversionError);
  EXPECT_DOUBLE_EQ(meldra::TextToFloat("1" + std::string(400, '0') + "e-395"), 1e5);
}

TEST(FloatToText, GeneralFormat) {
  // Up to 15 significant digits are kept, which rounds 0.1 + 0.2 to "0.3" and 9.999999999999999e14
  // up to "1E15"; plain notation holds from 0.0001 up to 15 integer digits, otherwise an
  // upper-case E with no plus sign is used, and negative zero prints as "0".
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {0.001, "0.001"},
      {0.01, "0.01"},
      {0.013, "0.013"},
      {0.5, "0.5"},
      {1.0, "1"},
      {0.0101, "0.0101"},
      {1000.0, "1000"},
      {-2.25, "-2.25"},
      {0.0001, "0.0001"},
      {1e-5, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {1e20, "1E20"},
      {1e15, "1E15"},
      {999999999999999.0, "999999999999999"},
      {123456.789, "123456.789"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {9.999999999999999e14, "1E15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(meldra::FloatToText(c.value), c.text);
  }
}

TEST(FloatToText, EveryArrowPositionReadsBackExactly) {
  // Position p stands for p / 1000; the smallest nonzero value, 0.001, stays above 0.0001, where E
  // notation starts, and each text must read back as the identical double.
  for (int p = 0; p <= 1000; ++p) {
    const double accuracy = p / 1000.0;
    const std::string text = meldra::FloatToText(accuracy);
    ASSERT_EQ(text.find('E'), std::string::npos) << p;
    ASSERT_EQ(meldra::TextToFloat(text), accuracy) << text;
  }
}

// A recording arrow/field pair that counts the change events, to check that the chain
// ends after one pass.
class CountingModel : public meldra::AccuracyModel {
 public:
  void SetArrowPosition(int32_t position) override {
    // Counts every arrow move, including those the chain makes itself.
    ++arrowCalls;
    AccuracyModel::SetArrowPosition(position);
  }
  int arrowCalls = 0;
};

class AccuracyChain : public ::testing::Test {
 protected:
  void SetUp() override {
    // Accuracy is set to 0.5 first so InitialState shows InitAccuracy replacing it with 0.01.
    model.AccuracyValue() = 0.5;
    meldra::InitAccuracy(model);
  }
  CountingModel model;
};

TEST_F(AccuracyChain, InitialState) {
  EXPECT_EQ(model.AccuracyValue(), 0.01);
  EXPECT_EQ(model.FieldText(), "0.01");
  // The arrow counts thousandths: 0.01 is position 10.
  EXPECT_EQ(model.ArrowPosition(), 10);
}

TEST_F(AccuracyChain, PastedTexts) {
  // Each case starts from 0.01 with the arrow at 10; when the text's thousandths equal the arrow
  // position the field stays as typed, as "0.0101" shows, otherwise the arrow moves, 0.0125
  // landing on 13, and rewrites the field from its own value. AccuracyFromText gives the same
  // value, 0.01 for empty text.
  const struct {
    const char* text;
    double accuracy;
    const char* field;
    int arrow;
  } cases[] = {
      {"5", 1.0, "1", 1000},
      {"0.0101", 0.0101, "0.0101", 10},  // same thousandths: kept exactly as typed
      {"0.0125", 0.013, "0.013", 13},
      {".", 0.0, "0", 0},
      {"", 0.01, "", 10},   // empty text changes nothing
      {"-3", 0.0, "0", 0},  // clamped to the arrow's minimum
      {" 0.2 ", 0.2, "0.2", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    meldra::InitAccuracy(model);
    model.PasteText(c.text);
    EXPECT_DOUBLE_EQ(model.AccuracyValue(), c.accuracy);
    EXPECT_EQ(model.FieldText(), c.field);
    EXPECT_EQ(model.ArrowPosition(), c.arrow);
    EXPECT_EQ(meldra::AccuracyFromText(c.text), model.AccuracyValue());
  }
}

TEST_F(AccuracyChain, DotWithArrowAlreadyAtZeroKeepsTheText) {
  model.PasteText("0");
  ASSERT_EQ(model.ArrowPosition(), 0);
  // With the arrow already at 0, "." asks for the same position, so nothing rewrites the field,
  // unlike the "." case above, where the arrow moved from 10.
  model.PasteText(".");
  EXPECT_EQ(model.AccuracyValue(), 0.0);
  EXPECT_EQ(model.FieldText(), ".");
}

TEST_F(AccuracyChain, TypingDigitByDigit) {
  // "0.0125" typed after emptying the field: every prefix is one change.
  model.PasteText("");
  std::string typed;
  // Each prefix is built from the current field, so rewrites carry forward: "0" moves the arrow to
  // 0, "0." and "0.0" leave it there, then "0.01", "0.012" and "0.0125" move it to 10, 12 and 13,
  // the last rewriting the field to "0.013".
  for (char c : std::string("0.0125")) {
    typed = model.FieldText() + c;
    model.PasteText(typed);
  }
  EXPECT_EQ(model.FieldText(), "0.013");
  EXPECT_EQ(model.ArrowPosition(), 13);
  EXPECT_DOUBLE_EQ(model.AccuracyValue(), 0.013);
}

TEST_F(AccuracyChain, ChainEndsAfterOnePass) {
  model.arrowCalls = 0;
  // The arrow moves once, and its rewrite "0.5" matches the field, so the chain stops after one
  // call.
  model.PasteText("0.5");  // the arrow moves and writes the text the field holds
  EXPECT_EQ(model.arrowCalls, 1);
  model.arrowCalls = 0;
  model.PasteText("0.60");  // the rewritten field "0.6" asks for 600 again: equal, stops
  EXPECT_EQ(model.arrowCalls, 2);
  EXPECT_EQ(model.ArrowPosition(), 600);
  EXPECT_EQ(model.FieldText(), "0.6");
}

TEST_F(AccuracyChain, ArrowAtItsLimitStillNotifies) {
  // 1.0004 asks for no position other than the arrow's 1000, so only Accuracy changes; 5000 then
  // differs from the stored 1000, is clamped, and field and Accuracy follow.
  model.SetArrowPosition(1000);
  model.PasteText("1.0004");  // Accuracy above 1, arrow still 1000
  ASSERT_EQ(model.AccuracyValue(), 1.0004);
  model.SetArrowPosition(5000);  // differs from 1000: stored, clamped, notified
  EXPECT_EQ(model.ArrowPosition(), 1000);
  EXPECT_EQ(model.AccuracyValue(), 1.0);
  EXPECT_EQ(model.FieldText(), "1");
}

TEST_F(AccuracyChain, LettersRaiseTheFloatErrorAndChangeNothing) {
  model.PasteText("0.2");
  try {
    model.PasteText("abc");
    FAIL() << "no conversion error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'abc' は浮動小数点数ではありません");
  }
  // The failed conversion leaves Accuracy at 0.2 and the arrow at 200 while the field keeps the
  // pasted text.
  EXPECT_EQ(model.AccuracyValue(), 0.2);
  EXPECT_EQ(model.ArrowPosition(), 200);
  EXPECT_EQ(model.FieldText(), "abc");  // the text stays as pasted
  model.PasteText("0.3");               // and the next number goes on as usual
  EXPECT_EQ(model.ArrowPosition(), 300);
  EXPECT_THROW(meldra::AccuracyFromText("abc"), ConversionError);
}

TEST_F(AccuracyChain, HugeDigitsFailInToMilliAfterAccuracyWasSet) {
  const std::string digits = "99999999999";
  try {
    model.PasteText(digits);
    FAIL() << "no conversion error";
  } catch (const ConversionError& e) {
    EXPECT_NE(std::string(e.what()).find("' は整数ではありません"), std::string::npos) << e.what();
  }
  // The float conversion succeeds and Accuracy is stored before the conversion to thousandths
  // throws, so Accuracy holds the huge value while the arrow stays at 10.
  EXPECT_EQ(model.AccuracyValue(), 99999999999.0);
  EXPECT_EQ(model.ArrowPosition(), 10);
  // Beyond the single-precision range too: still the integer error, no undefined cast.
  EXPECT_THROW(model.PasteText("1e300"), ConversionError);
  EXPECT_EQ(model.AccuracyValue(), 1e300);
}

TEST_F(AccuracyChain, DefaultAlwaysRestores) {
  for (const char* text : {"0.5", "5", ".", "0.0101", "0.01"}) {
    SCOPED_TRACE(text);
    model.PasteText(text);
    // Reset brings back 0.01, "0.01" and 10 from any earlier state, including a field left as
    // typed.
    meldra::ResetAccuracy(model);
    EXPECT_EQ(model.AccuracyValue(), 0.01);
    EXPECT_EQ(model.FieldText(), "0.01");
    EXPECT_EQ(model.ArrowPosition(), 10);
  }
}

TEST_F(AccuracyChain, ArrowDragWritesTheField) {
  // Position 13 writes 0.013 back into Accuracy and as text into the field.
  model.SetArrowPosition(13);
  EXPECT_EQ(model.FieldText(), "0.013");
  EXPECT_DOUBLE_EQ(model.AccuracyValue(), 0.013);
}

TEST(FilterAccuracyKey, Table) {
  // 0 means the key is refused; otherwise the key comes back. Digits and backspace pass, '.'
  // passes only while the field has no dot, and signs, comma, letters including E, space, the
  // listed control codes and non-ASCII digits are refused.
  const struct {
    char16_t key;
    const char16_t* field;
    char16_t result;
  } cases[] = {
      {u'0', u"", u'0'},   {u'9', u"0.5", u'9'}, {u'\b', u"0.5", u'\b'},
      {u'.', u"", u'.'},   {u'.', u"12", u'.'},  {u'.', u"0.5", 0},
      {u'.', u".", 0},     {u'-', u"", 0},       {u',', u"1", 0},
      {u'a', u"", 0},      {u'E', u"1", 0},      {u'+', u"", 0},
      {u' ', u"", 0},      {22, u"", 0},         {3, u"", 0},
      {24, u"", 0},        {26, u"", 0},         {13, u"", 0},
      {u'\u0661', u"", 0},  // an Arabic-Indic digit is no digit here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    EXPECT_EQ(meldra::FilterAccuracyKey(c.key, c.field), c.result);
  }
}

}  // namespace
