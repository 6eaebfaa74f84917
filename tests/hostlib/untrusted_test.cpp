// Files from elsewhere: what a reader opens on a file's behalf stays inside the file's
// folder and is a regular file, headers cannot count past the file, the library's
// messages come in our words, and the files of one output are written whole or not at
// all, as a set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "io/companions.hpp"
#include "io/formats.hpp"
#include "temp_folder.hpp"
#include "tsxapi.h"
#include "tsxhost.hpp"
#include "gltf_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using tsxhost::MeshData;

using testfix::TriangleBytes;
using testfix::TriangleGltf;

// One quad over vertices 0 to 3, with uvindex -1 and no uvs in the mesh, and the single material
// red with kd[0] 0.9, which the round trip at the end checks.
MeshData Square() {
  MeshData m;
  m.name = "square";
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  tsxhost::FaceData f;
  for (int k = 0; k < 4; ++k) {
    tsxCORNER c{};
    c.vindex = k;
    c.uvindex = -1;
    f.corners.push_back(c);
  }
  m.faces = {f};
  tsxhost::Material red;
  red.name = "red";
  red.kd[0] = 0.9f;
  m.materials = {red};
  return m;
}

// Fixture for the tests below. Its `outside` folder has the same name as `dir` plus "-outside", so
// a relative name "../<dir's name>-outside/..." written in a file reaches it.
class UntrustedTest : public meldra_test::TempFolderTest {
 protected:
  // A folder beside the test's own, for what lies outside it.
  void SetUp() override {
    TempFolderTest::SetUp();
    outside = dir.string() + "-outside";
    fs::create_directories(outside);
  }
  void TearDown() override {
    // `outside` is not under `dir`, so it is removed here, before the base fixture's own TearDown.
    fs::remove_all(outside);
    TempFolderTest::TearDown();
  }
  // Only direct entries of dir, as a set, so a before and after comparison ignores order.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  // The square as a polyhedron created outside the scene.
  tsxSOBJ Object() { return tsxhost::CreatePolyhedron(Square(), false); }
  fs::path outside;
};

// ---- reading -------------------------------------------------------------------------------

TEST_F(UntrustedTest, OnlyRegularFilesAreOpened) {
  // Three paths that are not regular files, one that is missing and one plain file; an empty `why`
  // in a case means the open must succeed.
  ASSERT_EQ(mkfifo(Path("pipe.obj").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.obj");
  Write("plain.obj", "v 0 0 0\n");
  struct Case {
    std::string path;
    const char* why;  // empty: opened
  };
  for (const Case& c : std::vector<Case>{{Path("pipe.obj"), "is a FIFO (named pipe), not a file"},
                                         {"/dev/null", "is a device, not a file"},
                                         {Path("folder.obj"), "is a folder"},
                                         {Path("missing.obj"), "No such file or directory"},
                                         {Path("plain.obj"), ""}}) {
    SCOPED_TRACE(c.path);
    std::string why;
    const int fd = tsxhost::OpenRegularFile(c.path, &why);
    // A descriptor comes back exactly when no reason is expected, and the reason must match word
    // for word; on success it stays empty.
    EXPECT_EQ(fd >= 0, std::string(c.why).empty());
    EXPECT_EQ(why, c.why);
    // Only a descriptor that was actually opened is closed.
    if (fd >= 0) close(fd);
  }
  // Through the readers: refused at once, not waited on.
  for (const char* name : {"pipe.obj", "pipe.gltf"}) {
    // pipe.obj already exists from above, so only the glTF pipe is made here. Opening a FIFO for
    // reading blocks until a writer appears, so a reader that did not refuse it first would hang
    // this test.
    if (std::string(name) != "pipe.obj") {
      ASSERT_EQ(mkfifo(Path(name).c_str(), 0600), 0);
    }
    const tsxhost::ImportResult r = tsxhost::ReadFile(Path(name));
    EXPECT_FALSE(r.ok);
    // `rfind(prefix, 0) == 0` is a starts-with check: the error begins with the file's path and ":
    // ".
    EXPECT_EQ(r.error.rfind(Path(name) + ": ", 0), 0u) << r.error;
  }
}

// Resolve returns an empty path and sets `why` when a name leads out of the folder of model.gltf.
// Symlinks are judged by their targets: in-link.bin, aimed into sub, passes, while out-link.bin is
// refused. For example, "sub/../inside.bin" lands in dir and passes, but "sub/../../x.bin" climbs
// to dir's parent and is refused.
TEST_F(UntrustedTest, CompanionsResolveInsideTheFolderOfTheFileThatNamesThem) {
  fs::create_directories(dir / "sub");
  Write("sub/inside.bin", "x");
  Write("inside.bin", "x");
  std::ofstream(outside / "secret.bin") << "secret";
  fs::create_symlink(outside / "secret.bin", dir / "out-link.bin");
  fs::create_symlink(dir / "sub" / "inside.bin", dir / "in-link.bin");
  const tsxhost::CompanionFolder folder(Path("model.gltf"));
  struct Case {
    std::string name;
    bool inside;
  };
  for (const Case& c :
       std::vector<Case>{{"inside.bin", true},
                         {"sub/inside.bin", true},
                         {"sub/../inside.bin", true},
                         {"in-link.bin", true},
                         {"not-there.bin", true},  // inside; opening it says it is missing
                         {"../" + dir.filename().string() + "-outside/secret.bin", false},
                         {"sub/../../x.bin", false},
                         {(outside / "secret.bin").string(), false},
                         {"out-link.bin", false},
                         {"/etc/passwd", false}}) {
    SCOPED_TRACE(c.name);
    std::string why;
    const std::string path = folder.Resolve(c.name, &why);
    // A name that does not exist still resolves when it lies inside; only the open reports it
    // missing.
    EXPECT_EQ(!path.empty(), c.inside) << why;
    if (!c.inside) {
      EXPECT_EQ(why, "lies outside the file's folder");
    }
  }
}

// Each case rewrites leak.gltf around one buffer URI. The error names the glTF's path and then the
// URI as written in the file, not where it resolves to. No parts are returned on failure.
TEST_F(UntrustedTest, AGltfWhoseBufferLiesOutsideItsFolderIsRefusedNamingTheUri) {
  std::ofstream(outside / "secret.bin", std::ios::binary) << TriangleBytes();
  Write("tri.bin", TriangleBytes());
  fs::create_symlink(outside / "secret.bin", dir / "link.bin");
  ASSERT_EQ(mkfifo(Path("pipe.bin").c_str(), 0600), 0);
  // With dir "/tmp/abc", this is "../abc-outside/secret.bin", a relative climb into the outside
  // folder.
  const std::string up = "../" + dir.filename().string() + "-outside/secret.bin";
  struct Case {
    std::string uri;
    const char* why;
  };
  for (const Case& c :
       std::vector<Case>{{up, "lies outside the file's folder"},
                         {(outside / "secret.bin").string(), "lies outside the file's folder"},
                         {"link.bin", "lies outside the file's folder"},
                         {"pipe.bin", "is a FIFO (named pipe), not a file"},
                         {"not-there.bin", "cannot be opened (No such file or directory)"}}) {
    SCOPED_TRACE(c.uri);
    const std::string path = Write("leak.gltf", TriangleGltf(c.uri));
    const tsxhost::PartsResult r = tsxhost::ReadParts(path);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.parts.empty());
    EXPECT_EQ(r.error, path + ": cannot read the file it names, '" + c.uri + "': it " + c.why);
  }
  // The same file with its buffer beside it reads, and says what it read.
  const std::string path = Write("good.gltf", TriangleGltf("tri.bin"));
  const tsxhost::PartsResult r = tsxhost::ReadParts(path);
  ASSERT_TRUE(r.ok) << r.error;
  // A successful read lists the buffer it used by its canonical path.
  EXPECT_EQ(r.companions, std::vector<std::string>{fs::canonical(dir / "tri.bin").string()});
}

// For OBJ, an unreachable mtllib is not fatal: the mesh still reads, `usemtl red` yields one
// material with default values, a warning names the reason, and no companion is listed.
TEST_F(UntrustedTest, MaterialLibrariesAndTexturesOutsideTheFolderAreSkippedWithAWarning) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
  std::ofstream(outside / "secret.mtl") << "newmtl red\nKd 1 0 0\n";
  fs::create_symlink(outside / "secret.mtl", dir / "link.mtl");
  for (const std::string& lib : {"../" + dir.filename().string() + "-outside/secret.mtl",
                                 (outside / "secret.mtl").string(), std::string("link.mtl")}) {
    SCOPED_TRACE(lib);
    const tsxhost::ImportResult r =
        tsxhost::ReadObjFile(Write("in.obj", "mtllib " + lib + "\n" + tri));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.mesh.materials.size(), 1u);
    // If secret.mtl had been read, red's kd[0] would be 1 instead of the default.
    EXPECT_EQ(r.mesh.materials[0].kd[0], tsxhost::Material{}.kd[0])
        << "the library outside was read";
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_NE(r.warnings[0].find("lies outside the file's folder"), std::string::npos)
        << r.warnings[0];
    EXPECT_TRUE(r.companions.empty());
  }
  // A library inside is read; its texture maps outside are dropped, inside ones kept.
  Write("wood.png", "png");
  // Red's map_Kd climbs out of the folder and is dropped with one warning quoting it; blue's
  // wood.png lies inside and is kept. Companions come as the library, then the texture.
  Write("lib.mtl",
        "newmtl red\nKd 1 0 0\nmap_Kd ../../../../etc/passwd\nnewmtl blue\nmap_Kd wood.png\n");
  const tsxhost::ImportResult r =
      tsxhost::ReadObjFile(Write("in.obj", "mtllib lib.mtl\n" + tri + "usemtl blue\nf 1 3 2\n"));
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.mesh.materials.size(), 2u);
  EXPECT_EQ(r.mesh.materials[0].kd[0], 1.0f);
  EXPECT_EQ(r.mesh.materials[0].mapKd, "");
  EXPECT_EQ(r.mesh.materials[1].mapKd, "wood.png");
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("'../../../../etc/passwd'"), std::string::npos) << r.warnings[0];
  EXPECT_EQ(r.companions, (std::vector<std::string>{fs::canonical(dir / "lib.mtl").string(),
                                                    fs::canonical(dir / "wood.png").string()}));
}

// The second count also exceeds 2^64, about 1.8e19, so it cannot be held at all. Both must be
// compared to the file's size in bytes and refused, with the count quoted as written.
TEST_F(UntrustedTest, HeaderCountsAreCheckedAgainstTheFileNotWrapped) {
  // 2^32 + 14 would be read as 14 by a 32-bit count.
  std::string ply =
      "ply\nformat ascii 1.0\nelement vertex 4294967310\nproperty float x\nproperty float y\n"
      "property float z\nelement face 4\nproperty list uchar int vertex_indices\nend_header\n";
  // The 14 vertex lines a wrapped count would expect, so the data alone would look consistent;
  // vertex i is (i%2, i/2%2, i/4), e.g. i=5 gives "1 0 1".
  for (int i = 0; i < 14; ++i)
    ply += std::to_string(i % 2) + " " + std::to_string(i / 2 % 2) + " " + std::to_string(i / 4) +
           "\n";
  ply += "3 0 1 2\n3 0 2 3\n3 0 3 1\n3 1 3 2\n";
  for (const std::string& count :
       {std::string("4294967310"), std::string("99999999999999999999999")}) {
    SCOPED_TRACE(count);
    std::string text = ply;
    // 10 is the length of "4294967310", the text being replaced.
    text.replace(text.find("4294967310"), 10, count);
    const std::string path = Write("wrap.ply", text);
    const tsxhost::ImportResult r = tsxhost::ReadFile(path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, path + ": the PLY header counts " + count +
                           " elements 'vertex', more than the file's " +
                           std::to_string(text.size()) + " bytes hold");
  }
}

// Both files are valid glTF with no mesh, one bare and one with an empty node; each must fail with
// the path and "no faces".
TEST_F(UntrustedTest, TheLibrarysMessagesComeInOurWords) {
  struct Case {
    const char* file;
    std::string bytes;
    const char* error;
  };
  for (const Case& c :
       std::vector<Case>{{"empty.gltf", "{\"asset\": {\"version\": \"2.0\"}}", "no faces"},
                         {"nodes.gltf",
                          "{\"asset\": {\"version\": \"2.0\"}, \"scene\": 0, \"scenes\": "
                          "[{\"nodes\": [0]}], \"nodes\": [{}]}",
                          "no faces"}}) {
    SCOPED_TRACE(c.file);
    const std::string path = Write(c.file, c.bytes);
    const tsxhost::ImportResult r = tsxhost::ReadFile(path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, path + ": " + c.error);
  }
}

// ---- writing -------------------------------------------------------------------------------

TEST_F(UntrustedTest, TheFilesOfOneOutputAreWholeOrNotAtAll) {
  // One object serves every case, since each write fails and leaves it unchanged.
  const tsxSOBJ obj = Object();
  struct Case {
    const char* main;
    const char* companion;
    bool earlier;  // an earlier companion is there
  };
  for (const Case& c : std::vector<Case>{{"out.obj", "out.mtl", true},
                                         {"out.obj", "out.mtl", false},
                                         {"out.gltf", "out.bin", true},
                                         {"out.gltf", "out.bin", false}}) {
    SCOPED_TRACE(std::string(c.main) + (c.earlier ? " over earlier files" : ""));
    // Each case starts from an emptied dir, so leftovers from the previous case cannot hide in
    // Listing.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The main file cannot be put in place: a folder with a file in it stands there.
    fs::create_directories(dir / c.main);
    // The file inside keeps the folder from being empty.
    Write(std::string(c.main) + "/keep", "x");
    if (c.earlier) Write(c.companion, "earlier");
    const std::set<std::string> before = Listing();
    const tsxhost::ExportResult r = tsxhost::WriteFile({obj}, Path(c.main));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(Path(c.main) + ": cannot write (", 0), 0u) << r.error;
    // The failed write must leave neither a new companion nor a temporary file behind.
    EXPECT_EQ(Listing(), before) << "a new or temporary file was left";
    if (c.earlier) {
      // An earlier companion keeps its old content when the main file cannot be written.
      EXPECT_EQ(Read(Path(c.companion)), "earlier");
    }
  }
}

// Only .meldrakit-*.tmp names count as temporaries. The unlocked one is removed when out.ply is
// written; the one this test holds locked stays, and notes.txt, which has the wrong suffix, stays
// too.
TEST_F(UntrustedTest, TemporariesOfWritersThatAreGoneAreRemovedOthersKept) {
  Write(".meldrakit-Ab12xZ.tmp", "left by a killed writer");
  Write(".meldrakit-notes.txt", "not ours");
  const std::string held = Write(".meldrakit-Held00.tmp", "a writer at work");
  const int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The exclusive flock stands for a live writer and lasts until `fd` is closed after the write.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  ASSERT_TRUE(tsxhost::WriteFile({Object()}, Path("out.ply")).ok);
  close(fd);
  EXPECT_EQ(Listing(),
            (std::set<std::string>{".meldrakit-Held00.tmp", ".meldrakit-notes.txt", "out.ply"}));
}

TEST_F(UntrustedTest, ARewrittenOutputKeepsItsPermissions) {
  const tsxSOBJ obj = Object();
  // With umask 022, a new file gets 0666 & ~022 = 0644; the old mask is put back at the end.
  const mode_t mask = umask(022);
  for (const char* name : {"out.ply", "out.obj", "out.gltf"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(tsxhost::WriteFile({obj}, Path(name)).ok);
    for (const std::string& f : tsxhost::FilesWritten(Path(name))) {
      struct stat st {};
      ASSERT_EQ(stat(f.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0644u) << f << ": a new file: 0666 less the umask";
      // Each written file, the main one and its companions, is narrowed to 0600 so the rewrite
      // below can show that it keeps that mode rather than returning to 0644.
      ASSERT_EQ(chmod(f.c_str(), 0600), 0);
    }
    ASSERT_TRUE(tsxhost::WriteFile({obj}, Path(name)).ok);
    for (const std::string& f : tsxhost::FilesWritten(Path(name))) {
      struct stat st {};
      ASSERT_EQ(stat(f.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
    }
  }
  umask(mask);
}

// Each OBJ must write, name its MTL as listed, and read back through its mtllib line to Square's
// red, kd[0] 0.9.
TEST_F(UntrustedTest, AnyNameTheFileSystemAllowsCanBeWritten) {
  const tsxSOBJ obj = Object();
  struct Case {
    std::string name;
    std::string mtl;  // the MTL written beside it
  };
  // 246 'n's plus ".obj" makes a 250-character name. Newline, space and tab become '_' in the
  // MTL's name, e.g. " spaced .obj" gives "_spaced_.mtl".
  for (const Case& c :
       std::vector<Case>{{std::string(246, 'n') + ".obj", std::string(246, 'n') + ".mtl"},
                         {"two\nlines.obj", "two_lines.mtl"},
                         {" spaced .obj", "_spaced_.mtl"},
                         {"tab\there.obj", "tab_here.mtl"}}) {
    SCOPED_TRACE(c.name);
    const tsxhost::ExportResult r = tsxhost::WriteFile({obj}, Path(c.name));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.mtlPath, Path(c.mtl));
    EXPECT_EQ(tsxhost::FilesWritten(Path(c.name)),
              (std::vector<std::string>{Path(c.name), Path(c.mtl)}));
    const tsxhost::ImportResult back = tsxhost::ReadObjFile(Path(c.name));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_TRUE(back.warnings.empty()) << back.warnings.front();
    ASSERT_EQ(back.mesh.materials.size(), 1u);
    EXPECT_EQ(back.mesh.materials[0].kd[0], 0.9f)
        << "the MTL was not found through the mtllib line";
  }
  // 246 'g's plus ".gltf" makes a 251-character name, which must both write and read back.
  const std::string gltf = std::string(246, 'g') + ".gltf";
  ASSERT_TRUE(tsxhost::WriteFile({obj}, Path(gltf)).ok);
  EXPECT_TRUE(tsxhost::ReadFile(Path(gltf)).ok);
}

}  // namespace
