// Where the plug-in's windows and the host open: at the designed place where it fits
// the screen, else moved the least distance that puts the whole window on the screen.
#include <gtest/gtest.h>

#include <QRect>
#include <cstdlib>

#include "placement.hpp"

namespace {

using meldra_ui::PlaceDesigned;
using meldra_ui::PlaceWithin;

// The tool window (241 x 205) and the about box (293 x 170) with a title bar and border
// of 24 + 2 pixels, at their designed places, on screens of every usual size and scale.
TEST(Placement, DesignedPlacesOnScreensOfEverySize) {
  struct Case {
    const char* name;
    QSize screen;  // screen pixels
    qreal ratio;
    QPoint designed;  // screen pixels
    QSize window;     // device-independent, frame included
    QPoint expected;  // device-independent
  };
  const QSize tool(241 + 4, 205 + 26), about(293 + 4, 170 + 26);
  const Case cases[] = {
      {"tool, 1600x1000", {1600, 1000}, 1, {765, 95}, tool, {765, 95}},
      {"about, 1600x1000", {1600, 1000}, 1, {714, 334}, about, {714, 334}},
      {"tool, 1024x768: fits", {1024, 768}, 1, {765, 95}, tool, {765, 95}},
      {"tool, 1010 wide: just fits", {1010, 768}, 1, {765, 95}, tool, {765, 95}},
      {"tool, 1009 wide: one pixel left", {1009, 768}, 1, {765, 95}, tool, {764, 95}},
      {"tool, 800x600: moved left only", {800, 600}, 1, {765, 95}, tool, {800 - 245, 95}},
      {"about, 800x480: moved left and up",
       {800, 480},
       1,
       {714, 334},
       about,
       {800 - 297, 480 - 196}},
      {"tool, 1600x1000 at 2: designed place, rounded down",
       {1600, 1000},
       2,
       {765, 95},
       tool,
       {382, 47}},
      {"about, 1600x1000 at 2", {1600, 1000}, 2, {714, 334}, about, {357, 167}},
      {"tool, 1280x800 at 2: fits", {1280, 800}, 2, {765, 95}, tool, {382, 47}},
      {"tool, 1200x800 at 2: moved left", {1200, 800}, 2, {765, 95}, tool, {600 - 245, 47}},
      {"about, 1280x720 at 2: moved left and up",
       {1280, 720},
       2,
       {714, 334},
       about,
       {640 - 297, 360 - 196}},
      {"tool, 3840x2160 at 1.5", {3840, 2160}, 1.5, {765, 95}, tool, {510, 63}},
      {"about, 1600x1000 at 3: moved left", {1600, 1000}, 3, {714, 334}, about, {533 - 297, 111}},
      {"tool on a screen smaller than itself: its corner on the screen",
       {400, 300},
       2,
       {765, 95},
       tool,
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect screen(QPoint(0, 0), QSize(static_cast<int>(c.screen.width() / c.ratio),
                                           static_cast<int>(c.screen.height() / c.ratio)));
    const QPoint at = PlaceDesigned(screen, screen, c.ratio, c.designed, c.window);
    EXPECT_EQ(at, c.expected);
    // Wholly on the screen, unless larger than it.
    const QRect placed(at, c.window);
    if (c.window.width() <= screen.width() && c.window.height() <= screen.height()) {
      EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
    }
  }
}

// The least move, along each axis on its own, within an available area that does not
// start at the screen's corner (a panel on the left and at the top).
TEST(Placement, LeastMoveIntoTheAvailableArea) {
  const QRect area(60, 30, 1000, 700);  // x 60..1059, y 30..729
  const QSize w(200, 100);
  struct Case {
    QPoint wanted, expected;
  };
  const Case cases[] = {
      {{100, 100}, {100, 100}},   // inside: stays
      {{0, 100}, {60, 100}},      // under the left panel
      {{100, 0}, {100, 30}},      // under the top panel
      {{900, 100}, {860, 100}},   // off the right edge
      {{100, 680}, {100, 630}},   // off the bottom
      {{-500, 5000}, {60, 630}},  // far off a corner
      {{860, 630}, {860, 630}},   // exactly in the corner
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceWithin(area, c.wanted, w), c.expected) << c.wanted.x() << "," << c.wanted.y();
  }
  // Larger than the area: its top-left corner at the area's.
  EXPECT_EQ(PlaceWithin(area, {300, 300}, QSize(1200, 900)), QPoint(60, 30));
  // The designed place counts from the screen's own corner, also for a second screen.
  EXPECT_EQ(PlaceDesigned(QRect(1600, 0, 1600, 1000), QRect(1600, 0, 1600, 1000), 1, {765, 95}, w),
            QPoint(2365, 95));
}

}  // namespace
