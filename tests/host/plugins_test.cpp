// Reading the tool descriptor and composing the plug-in search path.
#include <gtest/gtest.h>

#include <cstring>

#include "plugins.hpp"

namespace {

using hostapp::ToolDescriptor;

TEST(ParseDescriptor, ReadsTheFieldsAtTheirOffsets) {
  unsigned char data[ToolDescriptor::kSize] = {};
  std::memcpy(data, "MELDRAKIT", 10);
  std::memcpy(data + 32, "VANTOREL", 9);
  const int16_t id = 101, flags = 1;
  std::memcpy(data + 96, &id, 2);
  std::memcpy(data + 98, &flags, 2);
  const ToolDescriptor d = hostapp::ParseDescriptor(data);
  EXPECT_EQ(d.name, QStringLiteral("MELDRAKIT"));
  EXPECT_EQ(d.maker, QStringLiteral("VANTOREL"));
  EXPECT_EQ(d.bitmapId, 101);
  EXPECT_EQ(d.flags, 1);
}

// A plug-in that fills a field to the brim without a NUL must not have its name run on
// into the next field.
TEST(ParseDescriptor, StopsAtTheEndOfAFieldWithoutNul) {
  unsigned char data[ToolDescriptor::kSize];
  std::memset(data, 'A', sizeof data);
  std::memset(data + 32, 'B', 64);
  const ToolDescriptor d = hostapp::ParseDescriptor(data);
  EXPECT_EQ(d.name, QString(32, QLatin1Char('A')));
  EXPECT_EQ(d.maker, QString(64, QLatin1Char('B')));
}

TEST(PluginSearchPath, ExecutableFolderThenInstalledFolderThenVariableThenOptions) {
  // An installed tree: PREFIX/bin/meldrakit-host and PREFIX/<plug-in folder>.
  const QString exe = QStringLiteral("/opt/m/bin");
  const QString installed = QStringLiteral("/opt/m/" MELDRA_INSTALL_PLUGINDIR);
  struct Case {
    QString variable;
    QStringList extra;
    QStringList expected;
  };
  const Case cases[] = {
      {{}, {}, {exe, installed}},
      {"/a:/b", {}, {exe, installed, "/a", "/b"}},
      {":/a::/b:", {"/c"}, {exe, installed, "/a", "/b", "/c"}},
      {{}, {"/c", "/d"}, {exe, installed, "/c", "/d"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hostapp::PluginSearchPath(exe, c.variable, c.extra), c.expected)
        << c.variable.toStdString();
}

}  // namespace
