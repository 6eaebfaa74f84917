// Shared test fixtures: a recording message display and progress view, a run context
// over them and a tool state record for every test, a clean host scene, and small meshes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "assembly.hpp"
#include "errors.hpp"
#include "progress.hpp"
#include "runcontext.hpp"
#include "toolstate.hpp"
#include "box.hpp"
#include "tsxhost.hpp"

namespace meldra_test {

struct ShownMessage {
  meldra::MessageType type;
  std::string text;
  bool operator==(const ShownMessage&) const = default;
};

class RecordingDisplay : public meldra::MessageDisplay {
 public:
  void ShowMessage(meldra::MessageType type, std::string_view text) override {
    shown.push_back({type, std::string(text)});
  }
  std::vector<ShownMessage> shown;
};

struct TickRecord {
  std::string steps;    // what the step display showed after the tick ("" = unchanged)
  std::string caption;  // what the caption display showed
};

class RecordingProgress : public meldra::ProgressView {
 public:
  bool ShowInfo() override { return showInfo; }
  void SetStepsText(const std::string& text) override {
    steps = text;
    ++stepsWrites;
  }
  void SetCaptionText(const std::string& text) override {
    caption = text;
    captions.push_back(text);
  }
  void SetAbortEnabled(bool enabled) override { abortEnabled = enabled; }
  void ProcessPendingMessages() override {
    ++processed;
    if (onProcess) onProcess();
  }
  bool showInfo = true;
  std::string steps = "0";
  std::string caption;
  std::vector<std::string> captions;
  int stepsWrites = 0;
  bool abortEnabled = false;
  long processed = 0;
  std::function<void()> onProcess;  // runs inside message processing (an "Abort" click)
};

// A run context over the recorders and a fresh tool state (a 4.1 host) for every test,
// which starts from a clean scene.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsxhost::ResetScene();
    state.HostVersion = 410;
    blocksBefore = tsxhost::LiveBlocks();
  }
  void TearDown() override { tsxhost::ResetScene(); }
  RecordingDisplay display;
  RecordingProgress progress;
  meldra::RunContext ctx{&progress, &display};
  meldra::ToolState state;
  std::size_t blocksBefore = 0;
};

// Assemble, its result moved into the report and objects a test looks at; its code.
inline int32_t AssembleInto(const std::vector<tsxSOBJ>& parts,
                            const meldra::AssembleOptions& options, meldra::RunContext& ctx,
                            meldra::AssemblyReport& report, meldra::AssembledObjects& objects) {
  meldra::Assembly assembly = meldra::Assemble(parts, options, ctx);
  report = std::move(assembly.report);
  objects = std::move(assembly.objects);
  return assembly.code;
}

// Axis-aligned box from lo to hi (kBoxQuads), one texture coordinate per corner,
// material index = face index % materials.
inline tsxhost::MeshData MakeBox(Vec3f lo, Vec3f hi, int materials = 2) {
  tsxhost::MeshData m;
  m.name = "box";
  m.vertices = BoxVertices(lo, hi);
  for (int f = 0; f < 6; ++f) {
    tsxhost::FaceData face;
    for (int k = 0; k < 4; ++k) {
      tsxCORNER c{};
      c.vindex = kBoxQuads[f][k];
      c.uvindex = static_cast<int32_t>(m.uvs.size());
      m.uvs.push_back({k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f});
      face.corners.push_back(c);
    }
    face.material = static_cast<uint16_t>(materials > 0 ? f % materials : 0);
    m.faces.push_back(face);
  }
  for (int i = 0; i < materials; ++i) {
    tsxhost::Material mat;
    mat.name = "mat" + std::to_string(i);
    mat.kd[0] = 0.1f * static_cast<float>(i + 1);
    m.materials.push_back(mat);
  }
  return m;
}

}  // namespace meldra_test
