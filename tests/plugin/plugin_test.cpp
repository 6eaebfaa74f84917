// The real MDR0030.tsx loaded as a host loads it: its descriptor, the four exports and
// the windows they bring up, seen from outside through Qt's list of windows.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../ui/qt_test_app.hpp"
#include "fixtures.hpp"
#include "tsxexports.h"
#include "tsxhost.hpp"

namespace meldra_test {
namespace {

// The two BrushColor values the tests expect on Shape1. It is olive on a new window and again
// after the window is closed. It turns lime once a selected object has been picked with Button2
// and an accuracy has been typed.
const QColor kOlive(128, 128, 0);
const QColor kLime(0, 255, 0);

// Returns every top-level widget with the given object name, not just the first, so callers can
// tell "none" apart from "more than one".
std::vector<QWidget*> Windows(const char* objectName) {
  std::vector<QWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String(objectName)) found.push_back(w);
  return found;
}

QWidget* OneWindow(const char* objectName) {
  const std::vector<QWidget*> found = Windows(objectName);
  // A null result covers both no window and duplicate windows, so each ASSERT_NE on OneWindow also
  // fails when a click has built a second copy.
  return found.size() == 1 ? found.front() : nullptr;
}

// findChild searches the whole subtree by name and type and gives null on a miss. Indicator and
// Click dereference the result unchecked, so the named child must exist.
template <class T = QWidget>
T* Child(QWidget* form, const char* name) {
  return form->findChild<T*>(QLatin1String(name));
}

QColor Indicator(QWidget* form, const char* shape) {
  // Reads the shape's dynamic "BrushColor" property. If the property is missing, the variant is
  // empty and the invalid QColor it yields matches neither constant, so the test fails instead of
  // passing by accident.
  return Child(form, shape)->property("BrushColor").value<QColor>();
}

void Click(QWidget* form, const char* button) {
  QTest::mouseClick(Child(form, button), Qt::LeftButton);
}

// Each test gets its own dlopen of the module and its four exports. TearDown's dlclose unloads it
// again, which is what lets SetUp require that no tool or about window is left over from an
// earlier test.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Qt application exists before the module is loaded, and the host scene is emptied so
    // earlier objects cannot end up among the picks.
    EnsureQtApplication();
    tsxhost::ResetScene();
    // RTLD_NOW resolves every symbol now, so an unresolved one fails here with dlerror's text.
    // RTLD_LOCAL keeps the module's symbols out of the global namespace.
    handle_ = dlopen(MELDRA_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    getData = Proc<tsxGetDataProc>("tsxGetData");
    leftClick = Proc<tsxOnLeftClickProc>("tsxOnLeftClick");
    deactivate = Proc<tsxDeactivateProc>("tsxDeactivate");
    rightClick = Proc<tsxOnRightClickProc>("tsxOnRightClick");
    // A missing export stops the test before any call goes through a null pointer.
    ASSERT_TRUE(getData && leftClick && deactivate && rightClick);
    // Every test starts from a freshly loaded module: no window of a previous one.
    ASSERT_TRUE(Windows("TTSXMAINFORM").empty());
    ASSERT_TRUE(Windows("TTSXABOUTFORM").empty());
  }
  void TearDown() override {
    // UnloadDestroysTheWindows closes the handle itself and sets it to null, so it is closed only
    // when still held.
    if (handle_ != nullptr) dlclose(handle_);
    tsxhost::ResetScene();
  }
  template <class F>
  F Proc(const char* name) {
    // dlsym gives a void pointer, or null for an absent name, which is cast to the export's
    // function type.
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  QWidget* MainForm() { return OneWindow("TTSXMAINFORM"); }

  void* handle_ = nullptr;
  tsxGetDataProc getData = nullptr;
  tsxOnLeftClickProc leftClick = nullptr;
  tsxDeactivateProc deactivate = nullptr;
  tsxOnRightClickProc rightClick = nullptr;
};

TEST_F(PluginTest, DescriptorIsWrittenByteForByte) {
  std::array<unsigned char, 128> data;
  // Every byte starts as 0xAB, and want differs only where the descriptor writes. Any byte written
  // outside these ranges, or left unwritten inside them, breaks the array comparison.
  data.fill(0xAB);
  std::array<unsigned char, 128> want = data;
  // The lengths include the terminating zero: 10 bytes for nine letters here and 9 for eight at
  // offset 32.
  std::memcpy(&want[0], "MELDRAKIT", 10);
  std::memcpy(&want[32], "VANTOREL", 9);
  want[96] = 101;
  want[97] = 0;
  want[98] = 1;
  want[99] = 0;
  // The second argument varies from call to call (0x12345678, 0, 7) and must not change the bytes.
  getData(data.data(), 0x12345678u);
  EXPECT_EQ(data, want);
  getData(data.data(), 0);  // again, and after activation: the same bytes
  EXPECT_EQ(0, leftClick());
  getData(data.data(), 7);
  EXPECT_EQ(data, want);
}

TEST_F(PluginTest, DescriptorCreatesNoWindow) {
  std::array<unsigned char, 100> data{};
  getData(data.data(), 0);
  EXPECT_TRUE(Windows("TTSXMAINFORM").empty());
  EXPECT_TRUE(Windows("TTSXABOUTFORM").empty());
}

TEST_F(PluginTest, ResourcesAreRegisteredAtLoad) {
  // The prefix macro and "bitmap/101" join by string-literal concatenation. No export has been
  // called yet, so these resources must be registered by loading alone.
  const QPixmap toolbar(QString::fromLatin1(MDR0030_RESOURCE_PREFIX "bitmap/101"));
  EXPECT_EQ(toolbar.size(), QSize(34, 34));
  EXPECT_EQ(QPixmap(":/MDR0030/TSAR_MUP").size(), QSize(16, 16));
  EXPECT_EQ(QPixmap(":/MDR0030/TSAR_MDN").size(), QSize(16, 16));
  EXPECT_EQ(QPixmap(":/MDR0030/icon").size(), QSize(32, 32));
  EXPECT_EQ(QPixmap(":/MDR0030/about").size(), QSize(280, 120));
  QFile text(":/MDR0030/string/1");
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  EXPECT_EQ(text.readAll(), QByteArray("MELDRAKIT for trueSpace 4"));
}

TEST_F(PluginTest, DeactivateBeforeFirstClickDoesNothing) {
  deactivate();
  EXPECT_TRUE(Windows("TTSXMAINFORM").empty());
}

TEST_F(PluginTest, RightClickShowsTheAboutBoxOnly) {
  rightClick();
  // The second right click must reuse the box: OneWindow returns null if it built another.
  rightClick();
  QWidget* about = OneWindow("TTSXABOUTFORM");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(about->windowTitle(), "About MELDRAKIT");
  EXPECT_EQ(about->size(), QSize(293, 170));
  EXPECT_EQ(about->pos(), QPoint(714, 334));
  EXPECT_TRUE(Windows("TTSXMAINFORM").empty());

  auto* image = Child<QLabel>(about, "Image1");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->geometry(), QRect(8, 8, 280, 120));
  EXPECT_EQ(image->pixmap().size(), QSize(280, 120));
  auto* ok = Child<QAbstractButton>(about, "Button1");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_EQ(ok->geometry(), QRect(108, 136, 81, 25));
  EXPECT_EQ(ok->font().pixelSize(), 15);

  // OK only hides the box. The next right click shows the very same widget, so the box is kept
  // between uses.
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(about->isVisible());
  rightClick();
  EXPECT_EQ(OneWindow("TTSXABOUTFORM"), about);
  EXPECT_TRUE(about->isVisible());
}

TEST_F(PluginTest, RightClickBringsTheShownAboutBoxToTheFront) {
  rightClick();
  QWidget* about = OneWindow("TTSXABOUTFORM");
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(about));
  // Another window takes activation while the about box stays visible. The second right click must
  // then make the box active again, not merely leave it shown.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  ASSERT_TRUE(about->isVisible());
  rightClick();
  EXPECT_TRUE(QTest::qWaitForWindowActive(about));
}

TEST_F(PluginTest, LeftClicksShowOneToolWindowWithItsState) {
  const tsxSOBJ box = tsxhost::CreatePolyhedron(MakeBox({0, 0, 0}, {1, 1, 1}));
  EXPECT_EQ(0, leftClick());
  QWidget* form = MainForm();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  EXPECT_EQ(form->windowTitle(), "MELDRAKIT");
  EXPECT_EQ(Indicator(form, "Shape1"), kOlive);

  tsxhost::SetSelection(box);
  Click(form, "Button2");
  auto* field = Child<QLineEdit>(form, "Edit1");
  // Selecting everything first makes the typed text replace the field's contents rather than add
  // to them.
  field->selectAll();
  QTest::keyClicks(field, "0.5");
  ASSERT_EQ(Indicator(form, "Shape1"), kLime);

  // Deactivation hides; the next left click shows the same window, picks kept.
  deactivate();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(0, leftClick());
  EXPECT_EQ(MainForm(), form);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(Indicator(form, "Shape1"), kLime);

  // The about box leaves the tool window as it is.
  rightClick();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(Indicator(form, "Shape1"), kLime);

  // Closing with the close box empties the picks; the accuracy stays.
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(0, leftClick());
  EXPECT_EQ(MainForm(), form);
  EXPECT_EQ(Indicator(form, "Shape1"), kOlive);
  EXPECT_EQ(field->text(), "0.5");
}

TEST_F(PluginTest, ErrorsComeUpInModalBoxes) {
  ASSERT_EQ(0, leftClick());
  QWidget* form = MainForm();
  ASSERT_NE(form, nullptr);
  BoxCloser closer;
  // The callback runs once for each message box that comes up, and BoxCloser records each box.
  closer.onBox = [&](QMessageBox& box) {
    // Modal for the whole application, centred on the screen, not over the window.
    EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
    const QPoint centre = box.screen()->availableGeometry().center();
    // The four-pixel allowance absorbs rounding when the box is centred.
    EXPECT_LE((box.frameGeometry().center() - centre).manhattanLength(), 4);
  };
  tsxhost::SetSelection(0);
  Click(form, "Button2");  // nothing selected
  Click(form, "Button6");  // no picks: two boxes
  // Three boxes: one from Button2 with nothing selected, and two from Button6 with no picks.
  ASSERT_EQ(closer.boxes.size(), 3u);
  for (const BoxRecord& b : closer.boxes) {
    EXPECT_EQ(b.title, QString::fromUtf8("エラー"));
    EXPECT_EQ(b.icon, QMessageBox::Critical);
    EXPECT_EQ(b.buttons, 1);
  }
  EXPECT_EQ(closer.boxes[0].text, "MDR : 01 - 1st object is not selected.");
  EXPECT_EQ(closer.boxes[1].text, "MDR : 01 - 1st object is not selected.");
  EXPECT_EQ(closer.boxes[2].text, "MDR : 02 - 2nd object is not selected.");
}

TEST_F(PluginTest, ToolWindowIsOwnedByTheHostsMainView) {
  QWidget hostWindow;
  hostWindow.resize(400, 300);
  hostWindow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&hostWindow));
  // winId() gives the child view a native window of its own, separate from hostWindow's. That is
  // why the expected owner is the top-level window that holds the view, not the view itself.
  QWidget* view = new QWidget(&hostWindow);  // a child view with its own native window
  view->resize(100, 100);
  tsxhost::SetMainViewHwnd(static_cast<tsxHWND>(view->winId()));
  ASSERT_EQ(0, leftClick());
  QWidget* form = MainForm();
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->windowHandle(), nullptr);
  // The top-level window that holds the view owns the tool window.
  EXPECT_EQ(form->windowHandle()->transientParent(), hostWindow.windowHandle());
  EXPECT_TRUE(form->isWindow());

  rightClick();
  QWidget* about = OneWindow("TTSXABOUTFORM");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowHandle()->transientParent(), hostWindow.windowHandle());
}

TEST_F(PluginTest, UnloadDestroysTheWindows) {
  ASSERT_EQ(0, leftClick());
  rightClick();
  ASSERT_NE(MainForm(), nullptr);
  // RTLD_NOLOAD returns the handle only if the module is still mapped. A null therefore shows the
  // module was really unloaded, not just that its reference count went down.
  ASSERT_EQ(dlclose(handle_), 0);
  handle_ = nullptr;
  EXPECT_EQ(dlopen(MELDRA_PLUGIN_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "module still loaded";
  EXPECT_TRUE(Windows("TTSXMAINFORM").empty());
  EXPECT_TRUE(Windows("TTSXABOUTFORM").empty());
  QCoreApplication::processEvents();  // nothing left that points into the module
}

}  // namespace
}  // namespace meldra_test
