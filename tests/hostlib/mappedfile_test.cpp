// A mapped file that another program cuts short while it is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "io/mappedfile.hpp"
#include "temp_folder.hpp"

namespace {

class MappedFileTest : public meldra_test::TempFolderTest {};

TEST_F(MappedFileTest, PagesCutAwayReadAsZerosAndAreReported) {
  const long page = sysconf(_SC_PAGESIZE);
  const std::string path =
      Write("three_pages.obj", std::string(static_cast<std::size_t>(3 * page), 'a'));
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  tsxhost::MappedFile kept, cut;
  ASSERT_TRUE(kept.Map(fd, static_cast<std::size_t>(3 * page)));
  ASSERT_TRUE(cut.Map(fd, static_cast<std::size_t>(3 * page)));
  ASSERT_EQ(ftruncate(fd, page), 0);  // the writer starts over
  close(fd);

  // Without the guard the first read past the new end would stop the process (SIGBUS).
  std::size_t letters = 0, zeros = 0;
  for (std::size_t i = 0; i < cut.size(); ++i) (cut.data()[i] == 'a' ? letters : zeros) += 1;
  EXPECT_EQ(letters, static_cast<std::size_t>(page));
  EXPECT_EQ(zeros, static_cast<std::size_t>(2 * page));
  EXPECT_TRUE(cut.cut());
  EXPECT_FALSE(kept.cut()) << "only the mapping that was read past the end is marked";
  cut.Unmap();
  EXPECT_FALSE(cut.cut());
}

TEST_F(MappedFileTest, AWholeFileIsNotCut) {
  const std::string path = Write("small.obj", "v 0 0 0\n");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  tsxhost::MappedFile m;
  ASSERT_TRUE(m.Map(fd, 8));
  close(fd);
  EXPECT_EQ(std::string(m.data(), m.size()), "v 0 0 0\n");
  EXPECT_FALSE(m.cut());
}

}  // namespace
