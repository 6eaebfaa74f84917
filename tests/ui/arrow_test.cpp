// The spin arrow: defaults, the setters' clamping quirks, dragging with real mouse
// events (also beyond the 16x16 area) and the right button.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "qt_test_app.hpp"
#include "tsarrow.hpp"

namespace {

// Compares the two pixmaps pixel by pixel through their images, which is how the tests tell which
// of the up and down pictures the arrow is showing.
bool SameImage(const QPixmap& a, const QPixmap& b) { return a.toImage() == b.toImage(); }

// The int32 extremes, used by the cases whose Inc or Dec arithmetic wraps around.
constexpr int kMax32 = std::numeric_limits<int32_t>::max();
constexpr int kMin32 = std::numeric_limits<int32_t>::min();

// Each test gets an arrow parented to a shown 200x60 host widget, so that real mouse events reach
// it and a drag can leave the arrow's 16x16 area; the host owns the arrow and deletes it with
// itself.
class ArrowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    meldra_test::EnsureQtApplication();
    host = std::make_unique<QWidget>();
    host->resize(200, 60);
    arrow = new TTSArrow(host.get());
    arrow->move(20, 20);
    // Records Position as it stands when OnChange fires, so the tests see the value after
    // clamping.
    arrow->SetOnChange([this](TTSArrow* sender) {
      ASSERT_EQ(sender, arrow);
      changes.push_back(sender->Position());
    });
    host->show();
    // Simulated mouse events are sent only once the host window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  }
  // Min, then Max, then Position; clearing afterwards drops any notification the setters raised,
  // so a case compares only what its own op reports.
  void Set(int min, int max, int position) {
    arrow->SetMin(min);
    arrow->SetMax(max);
    arrow->SetPosition(position);
    changes.clear();
  }
  std::unique_ptr<QWidget> host;
  TTSArrow* arrow = nullptr;
  std::vector<int> changes;  // Position seen by each OnChange
};

TEST_F(ArrowTest, FreshControl) {
  // A parentless arrow, to check the defaults untouched by the fixture's setup.
  TTSArrow fresh;
  EXPECT_EQ(fresh.Position(), 0);
  EXPECT_EQ(fresh.Min(), 0);
  EXPECT_EQ(fresh.Max(), 100);
  EXPECT_EQ(fresh.Increment(), 1);
  EXPECT_EQ(fresh.size(), QSize(16, 16));
  EXPECT_FALSE(fresh.Dragging());
  ASSERT_FALSE(fresh.UpBitmap().isNull());
  ASSERT_FALSE(fresh.DownBitmap().isNull());
  EXPECT_EQ(fresh.UpBitmap().size(), QSize(16, 16));
  EXPECT_EQ(fresh.DownBitmap().size(), QSize(16, 16));
  EXPECT_FALSE(SameImage(fresh.UpBitmap(), fresh.DownBitmap()));
  EXPECT_TRUE(SameImage(fresh.ShownBitmap(), fresh.UpBitmap()));
}

TEST_F(ArrowTest, SettersClampAsDesigned) {
  struct Case {
    const char* name;
    int min, max, position;
    std::function<void(TTSArrow&)> op;
    int wantMin, wantMax, wantPosition;
    std::vector<int> wantChanges;
  };
  // Worked wraps: 10 + kMax32 wraps to kMin32 + 9, which is not above Max and is kept; -10 -
  // kMax32 wraps to kMax32 - 8, which Dec keeps although it is above Max; 0 - kMin32 wraps to
  // kMin32, below Min, so it is clamped to 0.
  const std::vector<Case> cases = {
      {"equal position: nothing",
       0,
       1000,
       7,
       [](TTSArrow& a) { a.SetPosition(7); },
       0,
       1000,
       7,
       {}},
      {"beyond Max at Max still notifies",
       0,
       1000,
       1000,
       [](TTSArrow& a) { a.SetPosition(5000); },
       0,
       1000,
       1000,
       {1000}},
      {"below Min", 0, 1000, 5, [](TTSArrow& a) { a.SetPosition(-5); }, 0, 1000, 0, {0}},
      {"Inc by 0: nothing", 0, 1000, 5, [](TTSArrow& a) { a.IncPosition(0); }, 0, 1000, 5, {}},
      {"Inc to Max", 0, 1000, 990, [](TTSArrow& a) { a.IncPosition(15); }, 0, 1000, 1000, {1000}},
      {"Inc at Max notifies again",
       0,
       1000,
       1000,
       [](TTSArrow& a) { a.IncPosition(1); },
       0,
       1000,
       1000,
       {1000}},
      {"Dec by its delta, not by Increment",
       0,
       1000,
       5,
       [](TTSArrow& a) { a.DecPosition(3); },
       0,
       1000,
       2,
       {2}},
      {"Dec to Min", 0, 1000, 5, [](TTSArrow& a) { a.DecPosition(10); }, 0, 1000, 0, {0}},
      // The 32-bit arithmetic wraps around (two's complement), and the clamp looks at
      // the wrapped value.
      {"Inc past the int32 range wraps",
       0,
       1000,
       10,
       [](TTSArrow& a) { a.IncPosition(kMax32); },
       0,
       1000,
       kMin32 + 9,
       {kMin32 + 9}},
      {"Dec past the int32 range wraps",
       -1000,
       0,
       -10,
       [](TTSArrow& a) { a.DecPosition(kMax32); },
       -1000,
       0,
       kMax32 - 8,
       {kMax32 - 8}},
      {"Inc from the top to the bottom",
       kMin32,
       kMax32,
       kMax32,
       [](TTSArrow& a) { a.IncPosition(1); },
       kMin32,
       kMax32,
       kMin32,
       {kMin32}},
      {"Dec by the lowest int32 wraps below Min",
       0,
       1000,
       0,
       [](TTSArrow& a) { a.DecPosition(kMin32); },
       0,
       1000,
       0,
       {0}},
      {"Min above Max becomes Max",
       0,
       100,
       50,
       [](TTSArrow& a) { a.SetMin(200); },
       100,
       100,
       50,
       {}},
      {"Max below Min becomes Min", 10, 100, 50, [](TTSArrow& a) { a.SetMax(-5); }, 10, 10, 50, {}},
      {"lower Max leaves Position above it",
       0,
       100,
       50,
       [](TTSArrow& a) {
         // Dec from 50 by 5 gives 45, above the new Max of 20, and 45 is kept and reported.
         a.SetMax(20);
         a.DecPosition(5);
       },
       0,
       20,
       45,
       {45}},
      {"Inc clamps only to Max",
       0,
       100,
       0,
       [](TTSArrow& a) {
         // Inc from 0 by 3 gives 3, below the new Min of 10, and 3 is kept.
         a.SetMin(10);
         a.IncPosition(3);
       },
       10,
       100,
       3,
       {3}},
      {"Increment is stored, never used",
       0,
       100,
       5,
       [](TTSArrow& a) {
         // Inc moves by its own delta of 1 (5 to 6), not by the stored Increment of 7.
         a.SetIncrement(7);
         a.IncPosition(1);
       },
       0,
       100,
       6,
       {6}},
  };
  // SCOPED_TRACE labels any failure with the case's name; every case starts from its own Set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.min, c.max, c.position);
    c.op(*arrow);
    EXPECT_EQ(arrow->Min(), c.wantMin);
    EXPECT_EQ(arrow->Max(), c.wantMax);
    EXPECT_EQ(arrow->Position(), c.wantPosition);
    EXPECT_EQ(changes, c.wantChanges);
  }
  // Set never touches Increment, so the 7 from the last case is still there after the loop.
  EXPECT_EQ(arrow->Increment(), 7);
}

// A drag changes Position by the X distance moved: press at x 5, move to 8 gives +3 (13), a Y-only
// move gives nothing, back to 6 gives -2 (11); the down picture is shown while dragging.
TEST_F(ArrowTest, DragChangesOnePerPixel) {
  Set(0, 1000, 10);
  QTest::mousePress(arrow, Qt::LeftButton, {}, QPoint(5, 8));
  EXPECT_TRUE(arrow->Dragging());
  EXPECT_TRUE(SameImage(arrow->ShownBitmap(), arrow->DownBitmap()));
  QTest::mouseMove(arrow, QPoint(8, 8));   // +3
  QTest::mouseMove(arrow, QPoint(8, 2));   // Y only: nothing
  QTest::mouseMove(arrow, QPoint(6, 12));  // -2
  QTest::mouseRelease(arrow, Qt::LeftButton, {}, QPoint(6, 12));
  EXPECT_EQ(changes, (std::vector<int>{13, 11}));
  EXPECT_FALSE(arrow->Dragging());
  EXPECT_TRUE(SameImage(arrow->ShownBitmap(), arrow->UpBitmap()));

  // Once the button is released, moving changes nothing, yet OnMouseMove is still called.
  int moves = 0;
  arrow->OnMouseMove = [&](TTSArrow*, Qt::KeyboardModifiers, int, int) { ++moves; };
  QTest::mouseMove(arrow, QPoint(15, 8));  // no button held
  EXPECT_EQ(changes.size(), 2u);
  EXPECT_EQ(moves, 1);  // the published event still fires
}

// From 990, 15 pixels right gives 1005, clamped to 1000; the further moves of 17 and 1 pixel each
// clamp again and notify again, so 1000 is reported three times.
TEST_F(ArrowTest, DragReachesBeyondTheControl) {
  Set(0, 1000, 990);
  QTest::mousePress(arrow, Qt::LeftButton, {}, QPoint(8, 8));
  QTest::mouseMove(arrow, QPoint(23, 8));  // 15 to the right, outside the 16x16 area
  QTest::mouseMove(arrow, QPoint(40, 30));
  QTest::mouseMove(arrow, QPoint(41, 30));
  QTest::mouseRelease(arrow, Qt::LeftButton, {}, QPoint(41, 30));
  // At Max every further step to the right notifies again.
  EXPECT_EQ(changes, (std::vector<int>{1000, 1000, 1000}));

  // From 500, a move from x 8 to -12 is 20 pixels left, giving 480.
  Set(0, 1000, 500);
  QTest::mousePress(arrow, Qt::LeftButton, {}, QPoint(8, 8));
  QTest::mouseMove(arrow, QPoint(-12, 8));
  QTest::mouseRelease(arrow, Qt::LeftButton, {}, QPoint(-12, 8));
  EXPECT_EQ(changes, (std::vector<int>{480}));
}

// A right-button press fires OnMouseDown only: no drag, no picture change, and the move that
// follows changes nothing.
TEST_F(ArrowTest, RightButton) {
  std::vector<Qt::MouseButton> downs;
  arrow->OnMouseDown = [&](TTSArrow*, Qt::MouseButton b, Qt::KeyboardModifiers, int, int) {
    downs.push_back(b);
  };
  Set(0, 100, 50);
  // A right-button press only fires the published event.
  QTest::mousePress(arrow, Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_FALSE(arrow->Dragging());
  EXPECT_TRUE(SameImage(arrow->ShownBitmap(), arrow->UpBitmap()));
  QTest::mouseMove(arrow, QPoint(12, 5));
  QTest::mouseRelease(arrow, Qt::RightButton, {}, QPoint(12, 5));
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(downs, (std::vector<Qt::MouseButton>{Qt::RightButton}));

  // A right-button release during a left-button drag ends the drag.
  QTest::mousePress(arrow, Qt::LeftButton, {}, QPoint(5, 5));
  // Two pixels right of the left-button press: 50 becomes 52.
  QTest::mouseMove(arrow, QPoint(7, 5));
  QTest::mousePress(arrow, Qt::RightButton, {}, QPoint(7, 5));
  // The right button's release ends the left-button drag, so the later move to x 12 and the left
  // release add nothing; only 52 is reported.
  QTest::mouseRelease(arrow, Qt::RightButton, {}, QPoint(7, 5));
  EXPECT_FALSE(arrow->Dragging());
  EXPECT_TRUE(SameImage(arrow->ShownBitmap(), arrow->UpBitmap()));
  QTest::mouseMove(arrow, QPoint(12, 5));
  QTest::mouseRelease(arrow, Qt::LeftButton, {}, QPoint(12, 5));
  EXPECT_EQ(changes, (std::vector<int>{52}));
}

}  // namespace
