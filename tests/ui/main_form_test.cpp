// The tool window driven as a user drives it: real clicks, typing, pasting and drags
// on the widgets loaded from the form description, over the real engine and host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors.hpp"
#include "fixtures.hpp"
#include "qt_test_app.hpp"
#include "toolstate.hpp"
#include "tsxmain.hpp"

namespace meldra_test {
namespace {

const QColor kOlive(128, 128, 0);
const QColor kLime(0, 255, 0);

std::string Msg(int32_t code) { return std::string(meldra::MessageFor(code).text); }

class MainFormTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    EnsureQtApplication();
    CreateForm();
  }
  void TearDown() override {
    form.reset();
    EngineTest::TearDown();
  }
  void CreateForm() {
    form.reset();
    form = std::make_unique<TTsxMainForm>();
    // The window installs itself as the display; record instead of blocking in a box.
    form->Run().SetMessages(&display);
    form->ShowTool();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // The unit box and the box beside it that shares its face at x = 1.
  void AddPair() {
    first = tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1}));
    second = tsxhost::CreatePolyhedron(MakeBox({1, 0, 0}, {2, 1, 1}));
  }
  void PickBoth() {
    tsxhost::SetSelection(first);
    Click(form->Button2);
    tsxhost::SetSelection(second);
    Click(form->Button4);
    ASSERT_EQ(form->State().FirstObject, first);
    ASSERT_EQ(form->State().SecondObject, second);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const ShownMessage& m : display.shown) out.push_back(m.text);
    return out;
  }
  void ExpectJoinEnded() {
    EXPECT_EQ(form->State().FirstObject, 0u);
    EXPECT_EQ(form->State().SecondObject, 0u);
    EXPECT_EQ(form->Shape1->BrushColor(), kOlive);
    EXPECT_EQ(form->Shape2->BrushColor(), kOlive);
    EXPECT_EQ(form->Run().StepsToGo(), 0);
    EXPECT_EQ(form->Label4->text(), "0");
    EXPECT_EQ(form->Label2->text(), "");
    EXPECT_FALSE(form->Button8->isEnabled());
    EXPECT_FALSE(form->Run().AbortRequested());
    for (QWidget* w : std::initializer_list<QWidget*>{form->Button1, form->Button2, form->Button6,
                                                      form->Button7, form->Edit1, form->TSArrow1})
      EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  }
  void TypeKeys(const char* keys) { QTest::keyClicks(form->Edit1, keys); }
  void ClearField() {
    form->Edit1->setFocus();
    form->Edit1->selectAll();
    QTest::keyClick(form->Edit1, Qt::Key_Backspace);
  }

  std::unique_ptr<TTsxMainForm> form;
  tsxSOBJ first = 0, second = 0;
};

TEST_F(MainFormTest, LoadsEveryControlAsDesigned) {
  struct Control {
    const char* name;
    const char* className;
    const char* text;  // nullptr: no text
    QRect geometry;
    int pixelSize;  // 0: no text
  };
  const std::vector<Control> table = {
      {"Bevel6", "TBevel", nullptr, {4, 150, 233, 51}, 0},
      {"Bevel1", "TBevel", nullptr, {4, 120, 233, 27}, 0},
      {"Bevel5", "TBevel", nullptr, {149, 123, 24, 21}, 0},
      {"Label1", "QLabel", "Accuracy :", {11, 124, 69, 17}, 15},
      {"TSArrow1", "TTSArrow", nullptr, {153, 126, 16, 16}, 0},
      {"Label3", "QLabel", "Steps To Go:", {10, 155, 77, 16}, 13},
      {"Bevel2", "TBevel", nullptr, {88, 153, 85, 21}, 0},
      {"Label4", "QLabel", "0", {92, 155, 77, 16}, 13},
      {"Bevel3", "TBevel", nullptr, {8, 80, 225, 9}, 0},
      {"Bevel4", "TBevel", nullptr, {8, 40, 225, 9}, 0},
      {"Bevel7", "TBevel", nullptr, {88, 177, 145, 21}, 0},
      {"Label2", "QLabel", "", {92, 178, 137, 17}, 13},
      {"Panel1", "QFrame", nullptr, {128, 5, 33, 33}, 0},
      {"Shape1", "TShape", nullptr, {4, 4, 25, 25}, 0},
      {"Button1", "QPushButton", "Close", {168, 88, 65, 25}, 15},
      {"Button2", "QPushButton", "Get 1st Object", {8, 8, 113, 25}, 15},
      {"Button3", "QPushButton", "Cancel", {168, 8, 65, 25}, 15},
      {"Button4", "QPushButton", "Get 2nd Object", {8, 48, 113, 25}, 15},
      {"Button5", "QPushButton", "Cancel", {168, 48, 65, 25}, 15},
      {"Button6", "QPushButton", "M E L D R A !", {8, 88, 153, 25}, 15},
      {"Button7", "QPushButton", "Default", {176, 123, 57, 21}, 13},
      {"Button8", "QPushButton", "Abort", {176, 153, 57, 21}, 15},
      {"Panel2", "QFrame", nullptr, {128, 45, 33, 33}, 0},
      {"Shape2", "TShape", nullptr, {4, 4, 25, 25}, 0},
      {"Edit1", "QLineEdit", "0.01", {88, 123, 59, 21}, 13},
      {"CheckBox1", "QCheckBox", "Show Info", {8, 179, 77, 17}, 13},
  };
  EXPECT_EQ(form->windowTitle(), "MELDRAKIT");
  EXPECT_EQ(form->size(), QSize(241, 205));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_EQ(form->pos(), QPoint(765, 95));
  EXPECT_EQ(form->font().pixelSize(), 15);
  EXPECT_EQ(form->font().family(), "Arial");
  EXPECT_FALSE(form->windowIcon().isNull());
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  std::vector<QWidget*> order;  // creation order = painting order among siblings
  for (const Control& c : table) {
    SCOPED_TRACE(c.name);
    auto* w = form->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), c.className);
    EXPECT_EQ(w->geometry(), c.geometry);
    if (c.pixelSize != 0) {
      EXPECT_EQ(w->font().pixelSize(), c.pixelSize);
      EXPECT_EQ(w->font().family(), "Arial");
      QString text;
      if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
      if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
      if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
      EXPECT_EQ(text, c.text);
    }
    if (w->parentWidget() == form.get()) order.push_back(w);
  }
  const QObjectList& children = form->children();
  for (std::size_t i = 1; i < order.size(); ++i)
    EXPECT_LT(children.indexOf(order[i - 1]), children.indexOf(order[i]));
  EXPECT_EQ(form->Label4->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(form->Shape1->parentWidget(), form->Panel1);
  EXPECT_EQ(form->Shape2->parentWidget(), form->Panel2);
  EXPECT_EQ(form->Panel1->lineWidth(), 3);
  EXPECT_EQ(form->Panel1->frameShadow(), QFrame::Raised);
  EXPECT_EQ(form->Bevel3->frameShape(), QFrame::HLine);
  EXPECT_EQ(form->Bevel6->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(form->TSArrow1->Max(), 1000);
  EXPECT_EQ(form->TSArrow1->Min(), 0);

  // Tab order among the controls that take the focus.
  const std::vector<QWidget*> tabs = {form->Button2, form->Button3,  form->Button4, form->Button5,
                                      form->Button6, form->Button1,  form->Edit1,   form->Button7,
                                      form->Button8, form->CheckBox1};
  QWidget* w = tabs.front();
  for (std::size_t i = 1; i < tabs.size(); ++i) {
    do w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus));
    EXPECT_EQ(w, tabs[i]) << i;
  }
}

TEST_F(MainFormTest, FreshWindowState) {
  EXPECT_EQ(form->Shape1->BrushColor(), kOlive);
  EXPECT_EQ(form->Shape2->BrushColor(), kOlive);
  EXPECT_EQ(form->Edit1->text(), "0.01");
  EXPECT_EQ(form->TSArrow1->Position(), 10);
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 0.01);
  EXPECT_EQ(form->Label4->text(), "0");
  EXPECT_EQ(form->Label2->text(), "");
  EXPECT_FALSE(form->Button8->isEnabled());
  EXPECT_FALSE(form->CheckBox1->isChecked());
  EXPECT_EQ(form->Run().Progress(), form.get());
  EXPECT_TRUE(display.shown.empty());
}

TEST_F(MainFormTest, HostVersionDecidesHoles) {
  const struct {
    int16_t version;
    bool holes;
  } cases[] = {{310, false}, {320, true}, {410, true}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    tsxhost::SetVersion(c.version, 7);
    form->State().HolesSupported = !c.holes;
    CreateForm();
    EXPECT_EQ(form->State().HostVersion, c.version);
    EXPECT_EQ(form->State().HolesSupported, c.holes);
  }
}

TEST_F(MainFormTest, PickErrorsLeaveThePickEmpty) {
  AddPair();
  const tsxSOBJ light = tsxhost::CreateLight();
  // Nothing selected, then an unsuitable object, for each pick button.
  const struct {
    tsxSOBJ selection;
    bool firstButton;
    int32_t code;
  } cases[] = {{0, true, -1001}, {light, true, -1003}, {0, false, -1002}, {light, false, -1004}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    display.shown.clear();
    tsxhost::SetSelection(c.selection);
    Click(c.firstButton ? form->Button2 : form->Button4);
    EXPECT_EQ(Texts(), std::vector<std::string>{Msg(c.code)});
    EXPECT_EQ(form->State().FirstObject, 0u);
    EXPECT_EQ(form->State().SecondObject, 0u);
    EXPECT_EQ(form->Shape1->BrushColor(), kOlive);
    EXPECT_EQ(form->Shape2->BrushColor(), kOlive);
  }

  // The same object twice: the second pick stays empty, the first stays lime.
  display.shown.clear();
  tsxhost::SetSelection(first);
  Click(form->Button2);
  EXPECT_EQ(form->Shape1->BrushColor(), kLime);
  Click(form->Button4);
  EXPECT_EQ(Texts(), std::vector<std::string>{Msg(-1005)});
  EXPECT_EQ(form->State().FirstObject, first);
  EXPECT_EQ(form->State().SecondObject, 0u);
  EXPECT_EQ(form->Shape1->BrushColor(), kLime);
  EXPECT_EQ(form->Shape2->BrushColor(), kOlive);

  // A failed pick of an object picked before empties that pick.
  tsxhost::SetSelection(0);
  display.shown.clear();
  Click(form->Button2);
  EXPECT_EQ(form->State().FirstObject, 0u);
  EXPECT_EQ(form->Shape1->BrushColor(), kOlive);
}

TEST_F(MainFormTest, CancelButtonsEmptyTheirPickOnly) {
  AddPair();
  PickBoth();
  form->Run().Report(-1006);  // left from before: cancelling leaves it
  display.shown.clear();
  Click(form->Button3);
  EXPECT_EQ(form->State().FirstObject, 0u);
  EXPECT_EQ(form->State().SecondObject, second);
  EXPECT_EQ(form->Shape1->BrushColor(), kOlive);
  EXPECT_EQ(form->Shape2->BrushColor(), kLime);
  Click(form->Button5);
  EXPECT_EQ(form->State().SecondObject, 0u);
  EXPECT_EQ(form->Shape2->BrushColor(), kOlive);
  EXPECT_EQ(form->Run().LastError(), -1006);
}

TEST_F(MainFormTest, JoinWithoutPicksShowsBothMessages) {
  form->Label4->setText("5");
  Click(form->Button6);
  EXPECT_EQ(Texts(), (std::vector<std::string>{Msg(-1001), Msg(-1002)}));
  EXPECT_EQ(form->Label4->text(), "5");  // nothing else changes
  EXPECT_FALSE(form->Button8->isEnabled());
  EXPECT_TRUE(form->Button6->isEnabled());

  // With the first picked only: just -1002, and the pick stays.
  AddPair();
  tsxhost::SetSelection(first);
  Click(form->Button2);
  display.shown.clear();
  Click(form->Button6);
  EXPECT_EQ(Texts(), std::vector<std::string>{Msg(-1002)});
  EXPECT_EQ(form->Shape1->BrushColor(), kLime);
}

TEST_F(MainFormTest, DeletedObjectsAreReportedAndUnpicked) {
  AddPair();
  PickBoth();
  tsxSobjDelete(first);
  Click(form->Button6);
  EXPECT_EQ(Texts(), std::vector<std::string>{Msg(-1007)});
  EXPECT_EQ(form->State().FirstObject, 0u);
  EXPECT_EQ(form->State().SecondObject, second);
  EXPECT_EQ(form->Shape1->BrushColor(), kOlive);
  EXPECT_EQ(form->Shape2->BrushColor(), kLime);

  display.shown.clear();
  first = tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1}));
  PickBoth();
  tsxSobjDelete(first);
  tsxSobjDelete(second);
  // The indicators as each box comes up: the first turns olive between the two boxes.
  struct Watch : meldra::MessageDisplay {
    TTsxMainForm* form;
    std::vector<std::pair<QColor, QColor>> seen;
    void ShowMessage(meldra::MessageType, std::string_view) override {
      seen.emplace_back(form->Shape1->BrushColor(), form->Shape2->BrushColor());
    }
  } watch;
  watch.form = form.get();
  form->Run().SetMessages(&watch);
  Click(form->Button6);
  form->Run().SetMessages(&display);
  EXPECT_EQ(form->Run().LastError(), -1008);
  const std::vector<std::pair<QColor, QColor>> want = {{kLime, kLime}, {kOlive, kLime}};
  EXPECT_EQ(watch.seen, want);
  EXPECT_EQ(form->Shape1->BrushColor(), kOlive);
  EXPECT_EQ(form->Shape2->BrushColor(), kOlive);
  EXPECT_TRUE(tsxhost::SceneObjects().empty());
}

// Anything but a conversion error that a handler raises (memory that ran out, a size
// beyond what can be allocated) stops at the handler: the join ends as any stop does,
// then the memory message.
TEST_F(MainFormTest, OtherExceptionsStopTheJoinWithTheMemoryMessage) {
  const std::vector<std::function<void()>> raisers = {
      [] { throw std::bad_alloc(); },
      [] { throw std::length_error("vector::reserve"); },
      [] { throw std::runtime_error("host failure"); },
  };
  for (std::size_t i = 0; i < raisers.size(); ++i) {
    SCOPED_TRACE(i);
    display.shown.clear();
    tsxhost::ResetScene();
    AddPair();
    PickBoth();
    // The host raises when the joined object enters its scene, outside the engine's
    // own handling of memory; once, so that the clean-up's delete goes through.
    bool raised = false;
    tsxhost::SetSceneListener([&] {
      if (raised) return;
      raised = true;
      raisers[i]();
    });
    Click(form->Button6);
    tsxhost::SetSceneListener(nullptr);
    EXPECT_TRUE(raised);
    EXPECT_EQ(Texts(), std::vector<std::string>{Msg(-2)});
    EXPECT_EQ(form->Run().LastError(), -2);
    ExpectJoinEnded();
    EXPECT_EQ(tsxhost::SceneObjects(), (std::vector<tsxSOBJ>{first, second}));
  }
}

TEST_F(MainFormTest, JoinDisablesTheOtherControlsWhileItRuns) {
  AddPair();
  PickBoth();
  form->CheckBox1->setChecked(true);
  struct Seen {
    bool ran = false;
    bool abortEnabled = false, showInfoEnabled = false, othersEnabled = true, closed = true;
    QString caption;
  } seen;
  // Runs inside the join's first message processing.
  QTimer::singleShot(0, form.get(), [&] {
    seen.ran = true;
    seen.abortEnabled = form->Button8->isEnabled();
    seen.showInfoEnabled = form->CheckBox1->isEnabled();
    seen.othersEnabled = false;
    for (QWidget* w : std::initializer_list<QWidget*>{form->Button1, form->Button2, form->Button3,
                                                      form->Button4, form->Button5, form->Button6,
                                                      form->Button7, form->Edit1, form->TSArrow1})
      seen.othersEnabled = seen.othersEnabled || w->isEnabled();
    seen.caption = form->Label2->text();
    // The close box does not empty the picks under a running join.
    seen.closed = form->close();
  });
  Click(form->Button6);
  ASSERT_TRUE(seen.ran);
  EXPECT_TRUE(seen.abortEnabled);
  EXPECT_TRUE(seen.showInfoEnabled);
  EXPECT_FALSE(seen.othersEnabled);
  EXPECT_EQ(seen.caption, "Preparing...");
  EXPECT_FALSE(seen.closed);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(display.shown.empty()) << Texts().front();
  EXPECT_EQ(tsxhost::SceneObjects().size(), 3u);
  ExpectJoinEnded();
}

TEST_F(MainFormTest, RealClickOnAbortStopsTheJoin) {
  AddPair();
  PickBoth();
  QTimer::singleShot(0, form.get(), [&] {
    ASSERT_TRUE(form->Button8->isEnabled());
    Click(form->Button8);
  });
  Click(form->Button6);
  // Every tick until the stage tests LastError reports the abort again.
  ASSERT_FALSE(display.shown.empty());
  for (const ShownMessage& m : display.shown) {
    EXPECT_EQ(m.text, Msg(-1100));
    EXPECT_EQ(m.type, meldra::MessageType::Warning);
  }
  EXPECT_EQ(tsxhost::AllObjects(), (std::vector<tsxSOBJ>{first, second}));
  ExpectJoinEnded();
}

TEST_F(MainFormTest, JoinFailureAlsoResetsTheWindow) {
  first = tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1}));
  second = tsxhost::CreatePolyhedron(MakeBox({5, 0, 0}, {6, 1, 1}));  // no common face
  PickBoth();
  form->CheckBox1->setChecked(true);
  Click(form->Button6);
  EXPECT_EQ(Texts(), std::vector<std::string>{Msg(-1006)});
  ExpectJoinEnded();
}

TEST_F(MainFormTest, ProgressViewWorksAtAHumanRate) {
  // Outside a join the displays are written at once.
  form->SetStepsText("42");
  form->SetCaptionText("Searching faces...");
  EXPECT_EQ(form->Label4->text(), "42");
  EXPECT_EQ(form->Label2->text(), "Searching faces...");

  int fired = 0;
  QTimer::singleShot(0, form.get(), [&] { ++fired; });
  QThread::msleep(2 * TTsxMainForm::kPumpInterval.count() + 5);  // beyond the clock's tick too
  form->ProcessPendingMessages();
  EXPECT_EQ(fired, 1);
  // Right after a pass, pending events wait for the next one.
  QTimer::singleShot(0, form.get(), [&] { ++fired; });
  for (int i = 0; i < 1000; ++i) form->ProcessPendingMessages();
  EXPECT_EQ(fired, 1);
  QThread::msleep(2 * TTsxMainForm::kPumpInterval.count() + 5);  // beyond the clock's tick too
  form->ProcessPendingMessages();
  EXPECT_EQ(fired, 2);
}

// After warning 12 the countdown starts from the capped estimate, and the steps the
// join deducts exceed it: the display stops at 0 instead of counting on below zero (or
// round past the 32-bit range), while the engine's countdown and estimate stay as they
// are. An estimate within range is shown as the engine counts it.
TEST_F(MainFormTest, StepsToGoStopsAtZeroOnceACappedEstimateIsUsedUp) {
  form->CheckBox1->setChecked(true);  // Show Info; the window is the progress view
  struct Step {
    int32_t amount;
    const char* shown;
    int32_t engine;  // form->Run().StepsToGo() afterwards
  };
  struct Case {
    const char* name;
    int64_t estimate;
    const char* shownAtStart;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"capped",
       int64_t{3} << 32,
       "2147483647",
       {{1000000000, "1147483647", 1147483647},
        {1147483646, "1", 1},
        {1, "0", 0},
        {1, "0", -1},
        {2000000000, "0", -2000000001},
        {2000000000, "0", 294967295},  // the counter wrapped round to a positive value
        {1000000000, "0", -705032705}}},
      {"within range", 100, "100", {{30, "70", 70}, {70, "0", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    display.shown.clear();
    form->Run().StartSteps(c.estimate);
    EXPECT_EQ(form->Label4->text().toStdString(), c.shownAtStart);
    EXPECT_EQ(display.shown.size(), c.estimate > 2147483647 ? 1u : 0u);  // warning 12
    for (const Step& s : c.steps) {
      form->Run().Tick(s.amount, "Searching", 1);
      EXPECT_EQ(form->Run().StepsToGo(), s.engine);
      EXPECT_EQ(form->Label4->text().toStdString(), s.shown) << "after " << s.amount;
    }
    EXPECT_EQ(form->Run().StepsTotal(), c.estimate);
    form->Run().EndSteps();
    EXPECT_EQ(form->Label4->text(), "0");
  }
}

TEST_F(MainFormTest, TypingIntoTheAccuracyField) {
  // "5" into an empty field: the arrow stops at 1000 and rewrites the field.
  ClearField();
  EXPECT_EQ(form->Edit1->text(), "");
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 0.01);  // empty text changes nothing
  TypeKeys("5");
  EXPECT_EQ(form->Edit1->text(), "1");
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 1.0);
  EXPECT_EQ(form->TSArrow1->Position(), 1000);

  // "." alone reads as 0.
  ClearField();
  TypeKeys(".");
  EXPECT_EQ(form->Edit1->text(), "0");
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 0.0);
  EXPECT_EQ(form->TSArrow1->Position(), 0);

  // Digit by digit, 0.0125 ends as 0.013.
  ClearField();
  TypeKeys("0.0125");
  EXPECT_EQ(form->Edit1->text(), "0.013");
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 0.013);
  EXPECT_EQ(form->TSArrow1->Position(), 13);

  // A second ".", signs, separators and letters are discarded; so are the clipboard
  // shortcuts typed into the field.
  QApplication::clipboard()->setText("7");
  form->Edit1->setFocus();
  form->Edit1->end(false);
  TypeKeys(".-,a");
  QTest::keyClick(form->Edit1, Qt::Key_V, Qt::ControlModifier);
  form->Edit1->selectAll();
  QTest::keyClick(form->Edit1, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(form->Edit1->text(), "0.013");
  EXPECT_TRUE(display.shown.empty());

  // A value equal to the arrow's thousandths stays as typed.
  ClearField();
  TypeKeys("0.0101");
  EXPECT_EQ(form->Edit1->text(), "0.0101");
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 0.0101);
  EXPECT_EQ(form->TSArrow1->Position(), 10);

  // Delete edits the field like any editing key: an X server sends it with the text
  // "\x7f", but it types no character.
  form->Edit1->home(false);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7f)));
  QApplication::sendEvent(form->Edit1, &del);
  EXPECT_EQ(form->Edit1->text(), ".0101");
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 0.0101);
}

TEST_F(MainFormTest, PastedLettersShowTheConversionError) {
  QApplication::clipboard()->setText("abc");
  form->Edit1->selectAll();
  form->Edit1->paste();  // what the context menu's Paste does
  EXPECT_EQ(form->Edit1->text(), "abc");
  ASSERT_EQ(display.shown.size(), 1u);
  EXPECT_EQ(display.shown[0].type, meldra::MessageType::Error);
  EXPECT_EQ(display.shown[0].text, "'abc' は浮動小数点数ではありません");
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 0.01);
  EXPECT_EQ(form->TSArrow1->Position(), 10);

  // The next text that reads as a number goes on as usual.
  form->Edit1->selectAll();
  QTest::keyClicks(form->Edit1, "0.5");
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 0.5);
  EXPECT_EQ(form->TSArrow1->Position(), 500);
}

// The box shows what was pasted as it is, tags included, never rendered.
TEST_F(MainFormTest, MessageBoxesShowPlainText) {
  form->Run().SetMessages(form.get());
  BoxCloser closer;
  std::vector<Qt::TextFormat> formats;
  closer.onBox = [&](QMessageBox& box) { formats.push_back(box.textFormat()); };
  QApplication::clipboard()->setText("<b>1</b>");
  form->Edit1->selectAll();
  form->Edit1->paste();
  form->ShowMessage(meldra::MessageType::Information, "<i>x</i> & <br>y");
  ASSERT_EQ(closer.boxes.size(), 2u);
  EXPECT_EQ(closer.boxes[0].text, QString::fromUtf8("'<b>1</b>' は浮動小数点数ではありません"));
  EXPECT_EQ(formats, (std::vector<Qt::TextFormat>{Qt::PlainText, Qt::PlainText}));
}

TEST_F(MainFormTest, TooManyDigitsShowTheIntegerError) {
  // Typed digit by digit the field is rewritten to "1" at every step; pasted, the
  // thousandths leave the int32 range.
  QApplication::clipboard()->setText("99999999999");
  form->Edit1->selectAll();
  form->Edit1->paste();
  ASSERT_EQ(display.shown.size(), 1u);
  EXPECT_EQ(display.shown[0].type, meldra::MessageType::Error);
  EXPECT_NE(display.shown[0].text.find("は整数ではありません"), std::string::npos);
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 99999999999.0);  // stored before ToMilli failed
  EXPECT_EQ(form->TSArrow1->Position(), 10);
  EXPECT_EQ(form->Edit1->text(), "99999999999");

  // A join at that accuracy fails the same way; the window still ends the join.
  AddPair();
  PickBoth();
  display.shown.clear();
  Click(form->Button6);
  ASSERT_EQ(display.shown.size(), 1u);
  EXPECT_NE(display.shown[0].text.find("は整数ではありません"), std::string::npos);
  ExpectJoinEnded();
  EXPECT_EQ(tsxhost::AllObjects(), (std::vector<tsxSOBJ>{first, second}));
}

TEST_F(MainFormTest, DefaultAndArrowDrag) {
  ClearField();
  TypeKeys("0.5");
  Click(form->Button7);
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 0.01);
  EXPECT_EQ(form->Edit1->text(), "0.01");
  EXPECT_EQ(form->TSArrow1->Position(), 10);

  // A value the arrow already stands for: "Default" still rewrites Accuracy and text.
  ClearField();
  TypeKeys("0.0101");
  Click(form->Button7);
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 0.01);
  EXPECT_EQ(form->Edit1->text(), "0.01");

  // A drag of 3 pixels to the right from 10.
  QTest::mousePress(form->TSArrow1, Qt::LeftButton, {}, QPoint(8, 8));
  QTest::mouseMove(form->TSArrow1, QPoint(11, 8));
  QTest::mouseRelease(form->TSArrow1, Qt::LeftButton, {}, QPoint(11, 8));
  EXPECT_EQ(form->TSArrow1->Position(), 13);
  EXPECT_EQ(form->Edit1->text(), "0.013");
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 0.013);
}

TEST_F(MainFormTest, CloseEmptiesThePicksAndKeepsTheAccuracy) {
  AddPair();
  PickBoth();
  ClearField();
  TypeKeys("0.02");
  form->CheckBox1->setChecked(true);
  form->SetStepsText("17");
  Click(form->Button1);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->State().FirstObject, 0u);
  EXPECT_EQ(form->State().SecondObject, 0u);
  EXPECT_EQ(form->Shape1->BrushColor(), kOlive);
  EXPECT_EQ(form->Shape2->BrushColor(), kOlive);
  EXPECT_EQ(form->Label4->text(), "0");
  EXPECT_DOUBLE_EQ(form->State().Accuracy, 0.02);
  EXPECT_TRUE(form->CheckBox1->isChecked());

  // Hiding (deactivation) is not closing: the picks survive.
  form->ShowTool();
  PickBoth();
  form->HideTool();
  form->ShowTool();
  EXPECT_EQ(form->State().FirstObject, first);
  EXPECT_EQ(form->Shape1->BrushColor(), kLime);
}

TEST_F(MainFormTest, RealMessageBoxes) {
  form->Run().SetMessages(form.get());
  BoxCloser closer;
  Click(form->Button6);
  form->ShowMessage(meldra::MessageType::Warning, Msg(-1100));
  form->ShowMessage(meldra::MessageType::Information, Msg(0));
  ASSERT_EQ(closer.boxes.size(), 4u);
  const struct {
    const char* title;
    QMessageBox::Icon icon;
    int32_t code;
  } want[] = {{"エラー", QMessageBox::Critical, -1001},
              {"エラー", QMessageBox::Critical, -1002},
              {"警告", QMessageBox::Warning, -1100},
              {"情報", QMessageBox::Information, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(closer.boxes[i].title, QString::fromUtf8(want[i].title));
    EXPECT_EQ(closer.boxes[i].icon, want[i].icon);
    EXPECT_EQ(closer.boxes[i].text.toStdString(), Msg(want[i].code));
    EXPECT_EQ(closer.boxes[i].buttons, 1);
  }
  EXPECT_EQ(form->Run().LastError(), -1002);
}

}  // namespace
}  // namespace meldra_test
