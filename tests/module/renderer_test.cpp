/*
 * Drives the renderer's burn entry points against a fake host and checks their results, the order
 * of host calls and what reaches the drawing stage. The fixture swaps in pipelines that only
 * record their arguments, so one burn runs from the renderer through the fake host into
 * g_recording, which the test then reads. Host calls and pipeline entries share one log, so their
 * relative order can be compared as a list of strings. The frame position lives in module-wide
 * variables, and SetUp and TearDown reset it along with the recording. The last tests put the real
 * pipelines back and compare pixels, while the plain TEST cases check the phase and rectangle
 * arithmetic without a host.
 */
#include "module/renderer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "module/module_state.h"
#include "module/surface_lock.h"
#include "platform/memory.h"
#include "tests/module/module_fixture.h"
#include "tests/support/test_host.h"

namespace lmx {
namespace {

using testing::FakeHostImage;
using testing::FakeProgress;
using testing::TestHost;
using Calls = std::vector<std::string>;

// Differs from the E_ codes expected elsewhere, so a burn that returns it must have handed back
// the host's own result rather than a code chosen by the renderer.
constexpr HRESULT kHostFailure = MakeHresult(0x80041234u);

// What the entry point handed to its pipeline.
struct PipelineCall {
  std::string which;
  ImageBuffer first{};   // source / shape target / RGBA target
  ImageBuffer second{};  // colour target / colour picture / backdrop
  // The pointers are kept for identity checks, to show that the host's own descriptor was handed
  // on. The copies above hold the values as they were during the call.
  const ImageBuffer* firstPtr = nullptr;
  const ImageBuffer* secondPtr = nullptr;
  IDirectDrawSurface* surface = nullptr;
  PixelRect rect{};
  FireParamRefs refs{};
  int32_t quality = 0;
  int32_t frameIndex = 0;
  int32_t frameCount = 0;
  bool hadHost = false;
};

// Global because the pipeline table holds plain function pointers, which have nowhere to carry a
// test's state. Calls accumulate over several burns, so tests that loop clear the list before each
// one.
struct Recording {
  testing::HostRecorder* recorder = nullptr;
  std::vector<PipelineCall> calls;
  HRESULT result = S_OK;
  // Opens a meter of its own on the host it was given, as the real pipelines do.
  bool openMeter = false;
} g_recording;

// Common end of the four recorders: completes the call with the frame position, logs it, and
// returns the result the test scripted. The call is stored even when that result is a failure.
HRESULT Record(PipelineCall call, FramePosition frame, ProgressHost* host) {
  call.hadHost = host != nullptr;
  call.frameIndex = frame.index;
  call.frameCount = frame.count;
  // What a run is handed is the module's record, which stays for the next burn.
  EXPECT_EQ(frame.index, burnFrameIndex) << call.which;
  EXPECT_EQ(frame.count, burnFrameCount) << call.which;
  // Goes into the same log as the host calls, as for example "pipeline.color", which lets the
  // sequence tests place the pipeline between the last host query and the releases.
  if (g_recording.recorder) g_recording.recorder->Enter("pipeline", call.which.c_str());
  // The meter lives only in this block, so it is gone before the entry point cleans up. Its 8
  // steps of 100 make the 800 units that PipelineMetersReachTheHost expects, and the single
  // advance gives position 100.
  if (g_recording.openMeter && host) {
    ProgressMeter meter;
    meter.Open(host, 0, 8, 100, 1, 0, 0);
    meter.Advance(nullptr);
  }
  g_recording.calls.push_back(call);
  return g_recording.result;
}

// Dereferences its pointers without checks, so a burn must supply source, rectangle and
// parameters. The cast of the lock is unchecked too: the entry point has to pass a
// SurfacePixelLock and no other kind of PixelLock.
HRESULT RecordSurface(const ImageBuffer* source, const PixelRect* rect, const FireParamRefs* params,
                      int32_t quality, FramePosition frame, PixelLock* surface,
                      ProgressHost* host) {
  PipelineCall c{"surface"};
  c.first = *source;
  c.firstPtr = source;
  // The render object lends the host's own surface.
  c.surface = static_cast<SurfacePixelLock*>(surface)->surface();
  c.rect = *rect;
  c.refs = *params;
  c.quality = quality;
  return Record(c, frame, host);
}

// Here the shape picture comes first and the host's target second, the reverse of the shape
// recorder, where the target is the first image.
HRESULT RecordColor(const ImageBuffer* source, const PixelRect* rect, const FireParamRefs* params,
                    int32_t quality, FramePosition frame, const ImageBuffer* target,
                    ProgressHost* host) {
  PipelineCall c{"color"};
  c.first = *source;
  c.firstPtr = source;
  c.second = *target;
  c.secondPtr = target;
  c.rect = *rect;
  c.refs = *params;
  c.quality = quality;
  return Record(c, frame, host);
}

HRESULT RecordShape(const ImageBuffer* shape, const ImageBuffer* color, const PixelRect* rect,
                    const FireParamRefs* params, int32_t quality, FramePosition frame,
                    ProgressHost* host) {
  PipelineCall c{"shape"};
  c.first = *shape;
  c.firstPtr = shape;
  c.second = *color;
  c.secondPtr = color;
  c.rect = *rect;
  c.refs = *params;
  c.quality = quality;
  return Record(c, frame, host);
}

// The backdrop is the one image that may be null. In that case second stays zeroed and secondPtr
// is null, which is how tests recognise a burn without a backdrop.
HRESULT RecordRgba(const ImageBuffer* image, const ImageBuffer* backdrop, const PixelRect* rect,
                   const FireParamRefs* params, int32_t quality, FramePosition frame,
                   ProgressHost* host) {
  PipelineCall c{"rgba"};
  c.first = *image;
  c.firstPtr = image;
  if (backdrop) c.second = *backdrop;
  c.secondPtr = backdrop;
  c.rect = *rect;
  c.refs = *params;
  c.quality = quality;
  return Record(c, frame, host);
}

// Initialised by position, so the order of the recorders has to follow the order of the members in
// RenderPipelines.
const RenderPipelines kRecordingPipelines = {&RecordSurface, &RecordColor, &RecordShape,
                                             &RecordRgba};

enum class Entry { kSurface, kColor, kShape, kRgba };

// Labels assertion messages inside loops over entry points, where the line alone would not tell
// which one failed. The last return serves values outside the enumeration.
const char* EntryName(Entry e) {
  switch (e) {
    case Entry::kSurface:
      return "BurnSurface";
    case Entry::kColor:
      return "BurnColorImage";
    case Entry::kShape:
      return "BurnShapeImage";
    case Entry::kRgba:
      return "BurnRgbaImage";
  }
  return "?";
}

// Any non-null pointer: the recording pipelines never touch the surface.
IDirectDrawSurface* DummySurface() {
  // Static, so each call yields the same address and the sequence test can compare the recorded
  // surface with a fresh call.
  static uint8_t storage[16];
  return reinterpret_cast<IDirectDrawSurface*>(storage);
}

// Gives each test one renderer with a reference count of 1, attached to a fake host. The host is a
// member and outlives the renderer released in TearDown, which matters because the renderer
// borrows the host's objects without adding references.
class RendererTest : public testing::ModuleFixture {
 protected:
  // The base fixture comes first, then the recording pipelines, then the renderer. The earlier
  // pipeline table is remembered so that TearDown can put it back for whatever runs next in the
  // process.
  void SetUp() override {
    ModuleFixture::SetUp();
    previous_ = SetRenderPipelines(&kRecordingPipelines);
    g_recording = Recording{};
    g_recording.recorder = &host.recorder;
    burnFrameIndex = 0;
    burnFrameCount = 0;
    // Taken before the renderer exists, since the renderer itself holds a module lock. TearDown
    // can then demand exactly this count again.
    locksBefore_ = ModuleLockCount();
    renderer = new CFireRenderer;
    ASSERT_NE(renderer, nullptr);
    host.Attach(renderer);
  }
  // Doubles as a leak check for each test: the final Release must reach 0, and the module lock
  // count must be back where it began.
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the renderer may still be
    // null here.
    if (renderer) {
      EXPECT_EQ(renderer->Release(), 0u);
    }
    EXPECT_EQ(ModuleLockCount(), locksBefore_);
    SetRenderPipelines(previous_);
    g_recording = Recording{};
    burnFrameIndex = 0;
    burnFrameCount = 0;
    ModuleFixture::TearDown();
  }

  // The target a host hands in for each entry point.
  FakeHostImage* TargetFor(Entry e) {
    // Allocates anew for each burn, which also discards any distortion an earlier case left in the
    // descriptor. Colour targets have 24 bits, shape 8 and RGBA 32; the surface entry takes no
    // image and gets null.
    switch (e) {
      case Entry::kSurface:
        return nullptr;
      case Entry::kColor:
        target.Allocate(24, 320, 240);
        break;
      case Entry::kShape:
        target.Allocate(8, 320, 240);
        break;
      case Entry::kRgba:
        target.Allocate(32, 320, 240);
        break;
    }
    return &target;
  }

  // One call shape for all four entry points, so that tests can loop over them. E_UNEXPECTED is
  // reached only with a value outside the enumeration.
  HRESULT Burn(Entry e) {
    switch (e) {
      case Entry::kSurface:
        return renderer->BurnSurface(DummySurface());
      case Entry::kColor:
        return renderer->BurnColorImage(TargetFor(e));
      case Entry::kShape:
        return renderer->BurnShapeImage(TargetFor(e));
      case Entry::kRgba:
        return renderer->BurnRgbaImage(TargetFor(e));
    }
    return E_UNEXPECTED;
  }

  // Overwrites the payload inside the block's raw bytes at offset 152, the place where the
  // sequence test expects refs.global to point. In the initialisers used below, the first member
  // is the seed and the third is burnInside.
  void SetGlobal(const FireGlobalParams& g) {
    std::memcpy(host.store.global.bytes.data() + 152, &g, sizeof g);
  }
  // The key payload starts at offset 24 of its block. The blocks are byte arrays, so the structure
  // is copied in rather than assigned through a cast pointer.
  void SetKey(const FireKeyParams& k) {
    std::memcpy(host.store.key.bytes.data() + 24, &k, sizeof k);
  }

  TestHost host;
  FakeHostImage target{&host.recorder, "target"};
  CFireRenderer* renderer = nullptr;

 private:
  const RenderPipelines* previous_ = nullptr;
  LONG locksBefore_ = 0;
};

// Names without arguments, to be compared with the recorder's Sequence(). The list from calls()
// keeps the arguments, as in "store.GetBlocks(7)", so the two forms cannot be mixed in one
// comparison.
const Calls kParamCalls = {"store.GetBlocks", "global.GetBlock", "global.GetSize", "key.GetBlock",
                           "key.GetSize"};

Calls Join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// ---- Object protocol ----

TEST_F(RendererTest, QueryInterfaceAnswersOnlyUnknownAndRenderer) {
  void* out = nullptr;
  ASSERT_EQ(renderer->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IImageRenderer*>(renderer));
  ASSERT_EQ(renderer->QueryInterface(IID_IImageRenderer, &out), S_OK);
  EXPECT_EQ(out, static_cast<IImageRenderer*>(renderer));
  // One reference from creation plus one for each successful query makes 3. The two releases that
  // follow bring it back to 1, which the end of the test and TearDown rely on.
  EXPECT_EQ(renderer->refCount(), 3);
  renderer->Release();
  renderer->Release();

  IID nearly = IID_IImageRenderer;
  nearly.Data4[7] ^= 1;  // all 16 bytes are compared
  // The last entry needs its cast because a braced list in a range loop must have a single element
  // type, and the address of a local IID is not a pointer to const.
  for (const IID* iid : {&IID_IImagePlugin, &IID_IPluginPanel, &IID_IClassFactory,
                         &IID_IErrorService, static_cast<const IID*>(&nearly)}) {
    // Preset to a non-null value, so that the null found afterwards proves the failed query
    // cleared the output.
    out = renderer;
    EXPECT_EQ(renderer->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(renderer->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(renderer->refCount(), 1);
}

// The lock belongs to the object's lifetime: it is taken on construction and given back when the
// count reaches 0. The returned counts also pin AddRef and Release to reporting the new value.
TEST_F(RendererTest, HoldsAModuleLockWhileItLives) {
  LONG before = ModuleLockCount();
  auto* second = new CFireRenderer;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ModuleLockCount(), before + 1);
  EXPECT_EQ(second->AddRef(), 2u);
  EXPECT_EQ(second->Release(), 1u);
  EXPECT_EQ(second->Release(), 0u);
  EXPECT_EQ(ModuleLockCount(), before);
}

// A failed allocation makes new yield null instead of throwing, and the constructor is then not
// run. This is why callers test the pointer and why the lock count cannot have moved.
TEST_F(RendererTest, FailedAllocationYieldsNullAndNoLock) {
  LONG before = ModuleLockCount();
  long live = allocation_faults::LiveBlocks();
  allocation_faults::FailNth(1);
  CFireRenderer* failed = new CFireRenderer;
  // Disarmed before the assertions, so the injected fault stays confined to the one allocation
  // under test.
  allocation_faults::Reset();
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(ModuleLockCount(), before);
  EXPECT_EQ(allocation_faults::LiveBlocks(), live);
}

// ---- Entry point sequences ----

// What an entry point hands its pipeline in each place.
enum class Handed { kNone, kTarget, kImage1 };

// Each entry point's calls on the host, in order, and what reaches its pipeline.
struct Sequence {
  // Becomes the suffix of the generated test name, so it has to stay unique within the table.
  const char* what;
  Entry entry;
  bool burnInside;
  bool cancelAtOnce;  // a host that asks to cancel at once
  Calls calls;        // after the progress object (when it comes first) and the blocks
  // False for the RGBA entry, which must read the parameters before it knows how many steps to
  // announce: 2 without burn-inside, 3 with it. Its CreateProgress call is therefore listed inside
  // calls.
  bool progressFirst;
  Handed first, second;
  // The colour entry asks GetColorQuality and gets 4 from the fake, while the others ask
  // GetQuality and get 5. Different values expose an entry that asks the wrong question.
  int32_t quality;
};

// The step count given to CreateProgress is one more than the reports listed in each row. The flag
// in a report is the cancel variable lent to the host. Colour, shape and RGBA report step 1 before
// they create a temporary image, so an early cancel costs none. The temporary image and the
// progress object are released after the pipeline has run, because the pipeline still uses both.
const Sequence kSequences[] = {
    {"Color",
     Entry::kColor,
     false,
     false,
     {"context.GetColorQuality", "source.FillColorImage(target)", "target.GetBuffer",
      "progress1.Report(1,flag)", "context.CreateImage", "source.FillShapeImage(image1)",
      "image1.GetBuffer", "progress1.Report(2,flag)", "source.GetTitleRect", "clip.GetFrameCount",
      "clip.GetCurrentFrame", "pipeline.color", "image1.Release", "progress1.Release"},
     true,
     Handed::kImage1,
     Handed::kTarget,
     4},
    // A surface is not cancellable: the host is not even given a flag.
    {"Surface",
     Entry::kSurface,
     false,
     true,
     {"context.GetQuality", "context.CreateImage", "source.FillShapeImage(image1)",
      "image1.GetBuffer", "progress1.Report(1,null)", "source.FillSurface",
      "progress1.Report(2,null)", "source.GetTitleRect", "clip.GetFrameCount",
      "clip.GetCurrentFrame", "pipeline.surface", "image1.Release", "progress1.Release"},
     true,
     Handed::kImage1,
     Handed::kNone,
     5},
    {"Shape",
     Entry::kShape,
     false,
     false,
     {"context.GetQuality", "source.FillShapeImage(target)", "target.GetBuffer",
      "progress1.Report(1,flag)", "context.CreateImage", "source.FillColorImage(image1)",
      "image1.GetBuffer", "progress1.Report(2,flag)", "source.GetTitleRect", "clip.GetFrameCount",
      "clip.GetCurrentFrame", "pipeline.shape", "image1.Release", "progress1.Release"},
     true,
     Handed::kTarget,
     Handed::kImage1,
     5},
    // Without burn-inside no temporary image is made.
    {"Rgba",
     Entry::kRgba,
     false,
     false,
     {"context.GetQuality", "context.CreateProgress(2,1,0)", "source.FillRgbaImage(target)",
      "target.GetBuffer", "progress1.Report(1,flag)", "source.GetTitleRect", "clip.GetFrameCount",
      "clip.GetCurrentFrame", "pipeline.rgba", "progress1.Release"},
     false,
     Handed::kTarget,
     Handed::kNone,
     5},
    // With it the backdrop is filled after the rectangle is known.
    {"RgbaBurnInside",
     Entry::kRgba,
     true,
     false,
     {"context.GetQuality", "context.CreateProgress(3,1,0)", "source.FillRgbaImage(target)",
      "target.GetBuffer", "progress1.Report(1,flag)", "source.GetTitleRect", "clip.GetFrameCount",
      "clip.GetCurrentFrame", "context.CreateImage", "source.FillBackdropImage(image1)",
      "image1.GetBuffer", "progress1.Report(2,flag)", "pipeline.rgba", "image1.Release",
      "progress1.Release"},
     false,
     Handed::kTarget,
     Handed::kImage1,
     5},
};

// Combines the fixture with a table row, so each row runs with its own renderer, host and empty
// log.
class EntrySequenceTest : public RendererTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(EntrySequenceTest, HostCallsInOrderAndWhatReachesThePipeline) {
  const Sequence& c = GetParam();
  const Calls params = {"store.GetBlocks(7)", "global.GetBlock", "global.GetSize", "key.GetBlock",
                        "key.GetSize"};
  if (c.burnInside) SetGlobal(FireGlobalParams{1, 2, 1});
  // Set only in the surface row, where the host asks to stop at its first report and the burn must
  // still return S_OK.
  if (c.cancelAtOnce)
    host.context.configureProgress = [](FakeProgress& p) { p.cancelAtReport = 1; };
  ASSERT_EQ(Burn(c.entry), S_OK);
  // The second argument is 0 for the surface and 1 for the other entries, matching whether a
  // cancel flag accompanies the reports. RGBA rows do not use this value, since they list their
  // own call.
  const Calls progress = {c.entry == Entry::kSurface ? "context.CreateProgress(3,0,0)"
                                                     : "context.CreateProgress(3,1,0)"};
  EXPECT_EQ(host.recorder.calls(),
            c.progressFirst ? Join({progress, params, c.calls}) : Join({params, c.calls}));
  ASSERT_EQ(g_recording.calls.size(), 1u);
  const PipelineCall& call = g_recording.calls[0];
  // Turns a table entry into the address of the fake's descriptor, so that a pipeline given a copy
  // would fail the comparison. With no temporary image it returns null, which ends in a failed
  // expectation rather than an out-of-range access.
  auto handed = [&](Handed h) -> const ImageBuffer* {
    switch (h) {
      case Handed::kTarget:
        return &target.buffer;
      case Handed::kImage1:
        return host.context.images.empty() ? nullptr : &host.context.images[0]->buffer;
      case Handed::kNone:
        break;
    }
    return nullptr;
  };
  EXPECT_EQ(call.firstPtr, handed(c.first));
  EXPECT_EQ(call.secondPtr, handed(c.second));
  if (c.second == Handed::kNone && c.entry == Entry::kRgba) {
    EXPECT_TRUE(host.context.images.empty());
  }
  EXPECT_EQ(call.quality, c.quality);
  if (c.entry == Entry::kSurface) {
    EXPECT_EQ(call.surface, DummySurface());
  }
  // The remaining values are checked on the colour row alone; the rows differ in call order and
  // images, which have been compared by now.
  if (c.entry != Entry::kColor) return;
  EXPECT_TRUE(call.hadHost);
  // The references point into the host's own blocks, at the payload, and not at a copy held by the
  // renderer.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(call.refs.global), host.store.global.bytes.data() + 152);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(call.refs.key), host.store.key.bytes.data() + 24);
  // Position 3 of 30 is what the fake clip reports by default. Later tests use other numbers to
  // tell a recorded position from a fresh one.
  EXPECT_EQ(call.frameIndex, 3);
  EXPECT_EQ(call.frameCount, 30);
  // (100, 100, 200, 150) grown on the 320 x 240 shape: inside the image, clamping changes
  // nothing.
  EXPECT_EQ(call.rect.left, 95);
  // Upwards the title grows by the reach of 69 and the margin of 5: 100 - 69 - 5 = 26. The right
  // and bottom edges take the margin plus one, so 200 becomes 206 and 150 becomes 156.
  EXPECT_EQ(call.rect.top, 26);
  EXPECT_EQ(call.rect.right, 206);
  EXPECT_EQ(call.rect.bottom, 156);
  EXPECT_EQ(host.context.LiveImages(), 0);
  EXPECT_EQ(host.context.LiveProgresses(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachEntryPoint, EntrySequenceTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so other characters are dropped. The cast is needed because
                           // isalnum is undefined for negative char values.
                           for (const char* p = info.param.what; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// The pipelines' own meters reach the host through the same adapter.
TEST_F(RendererTest, PipelineMetersReachTheHost) {
  g_recording.openMeter = true;
  ASSERT_EQ(Burn(Entry::kColor), S_OK);
  // The first progress object is the entry point's own, and the second is the one the pipeline's
  // meter opened.
  ASSERT_EQ(host.context.progresses.size(), 2u);
  EXPECT_EQ(host.context.progresses[1]->units, 800);
  EXPECT_EQ(host.context.progresses[1]->positions, std::vector<int32_t>{100});
  EXPECT_EQ(host.context.LiveProgresses(), 0);
}

// ---- Results the entry points ignore ----

TEST_F(RendererTest, IgnoredHostResultsLeaveTheFallbacks) {
  // Quality, progress and clip queries are optional to a burn: when they fail it still succeeds,
  // with quality 3, no progress reports and the frame position left as it was.
  for (Entry e : {Entry::kSurface, Entry::kColor, Entry::kShape, Entry::kRgba}) {
    host.recorder.ClearFailures();
    for (const char* call :
         {"context.GetQuality", "context.GetColorQuality", "context.CreateProgress",
          "clip.GetFrameCount", "clip.GetCurrentFrame"}) {
      host.recorder.Fail(call, kHostFailure);
    }
    // Chosen to differ from the fake clip's 3 of 30 and from the reset value 0, so finding them
    // again shows the module's record was kept. This holds for the surface too when a clip exists
    // but its calls fail; the seed is used only when there is no clip.
    burnFrameIndex = 11;
    burnFrameCount = 13;
    g_recording.calls.clear();
    EXPECT_EQ(Burn(e), S_OK) << EntryName(e);
    ASSERT_EQ(g_recording.calls.size(), 1u) << EntryName(e);
    EXPECT_EQ(g_recording.calls[0].quality, 3) << EntryName(e);
    EXPECT_EQ(g_recording.calls[0].frameIndex, 11) << EntryName(e);
    EXPECT_EQ(g_recording.calls[0].frameCount, 13) << EntryName(e);
    EXPECT_EQ(host.recorder.Count("progress1.Report"), 0) << EntryName(e);
  }
}

// Covers a host that supplies no quality value, as opposed to a call that fails. The entry point
// must have 3 in its variable before it asks, or the pipeline would get an indeterminate number.
TEST_F(RendererTest, QualityStaysThreeWhenTheHostWritesNothing) {
  host.context.quality.reset();
  host.context.colorQuality.reset();
  for (Entry e : {Entry::kSurface, Entry::kColor, Entry::kShape, Entry::kRgba}) {
    g_recording.calls.clear();
    ASSERT_EQ(Burn(e), S_OK);
    EXPECT_EQ(g_recording.calls.at(0).quality, 3) << EntryName(e);
  }
}

// ---- Frame position ----

TEST_F(RendererTest, SurfaceWithoutClipUsesTwentyFramesAndTheSeed) {
  // Attached again without a clip. The surface entry then takes the seed, here 7, as its index and
  // 20 as its count. Record also demands that this pair has been written to the module's
  // variables, so it is not just passed along.
  host.Attach(renderer, false);
  SetGlobal(FireGlobalParams{7, 2, 0});
  ASSERT_EQ(Burn(Entry::kSurface), S_OK);
  EXPECT_EQ(g_recording.calls.at(0).frameIndex, 7);
  EXPECT_EQ(g_recording.calls.at(0).frameCount, 20);
  EXPECT_EQ(host.recorder.Count("clip.GetFrameCount"), 0);
}

// Unlike the surface, these entries invent no position when the clip is absent: they pass on
// whatever the module last recorded, including a count of 0.
TEST_F(RendererTest, OtherTargetsWithoutClipKeepTheModulePosition) {
  host.Attach(renderer, false);
  for (Entry e : {Entry::kColor, Entry::kShape, Entry::kRgba}) {
    burnFrameIndex = 11;
    burnFrameCount = 13;
    g_recording.calls.clear();
    ASSERT_EQ(Burn(e), S_OK);
    EXPECT_EQ(g_recording.calls.at(0).frameIndex, 11) << EntryName(e);
    EXPECT_EQ(g_recording.calls.at(0).frameCount, 13) << EntryName(e);
  }
  // Before any position was ever set the count is 0: the phases of a first frame.
  burnFrameIndex = 0;
  burnFrameCount = 0;
  g_recording.calls.clear();
  ASSERT_EQ(Burn(Entry::kColor), S_OK);
  EXPECT_EQ(g_recording.calls.at(0).frameCount, 0);
  EXPECT_EQ(FlickerPhase(burnFrameIndex, burnFrameCount), 0);
  EXPECT_EQ(WavePhase(burnFrameIndex, burnFrameCount), -90);
}

// Checks both phases as pure arithmetic. The products have to be formed in 64 bits, then divided,
// and the final result limited to the 32-bit range.
TEST(FramePhases, TruncateWidenAndSaturate) {
  const int32_t M = INT32_MAX;
  struct Case {
    int32_t index, count;
    // Flicker is index * 200 / count, folded back above 100: for 19 of 20 that is 190, so 200 -
    // 190 = 10. Wave is index * 360 / count - 90: 342 - 90 = 252.
    int32_t flicker, wave;
  };
  // The extreme rows saturate in different directions. For M of 1 the folded flicker is 200 - 200
  // * M, far below the range, so it stops at INT32_MIN, while the wave stops at M.
  const Case cases[] = {
      {0, 20, 0, -90},
      {5, 20, 50, 0},
      {10, 20, 100, 90},
      {19, 20, 10, 252},
      // Divisions truncate toward zero: -200 / 3 is -66, -360 / 3 is -120.
      {1, 3, 66, 30},
      {-1, 3, -66, -210},
      {1, -1, -200, -450},
      // A count of 0 is a clip's first frame.
      {7, 0, 0, -90},
      {M, 0, 0, -90},
      // index * 360 overflows 32 bits although the quotient is small.
      {20000000, 20000000, 0, 270},
      {M, M, 0, 270},
      {M, 1, INT32_MIN, M},
      {INT32_MIN, 1, INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlickerPhase(c.index, c.count), c.flicker) << c.index << " of " << c.count;
    EXPECT_EQ(WavePhase(c.index, c.count), c.wave) << c.index << " of " << c.count;
  }
}

// The record is the module's: a burn without a clip, on another render object of another
// host, renders with the position the last burn with one recorded.
TEST_F(RendererTest, ABurnWithoutClipFollowsTheLastRecordedPosition) {
  // Records 3 of 30 from the fixture's clip. The second renderer below has no clip, so these
  // numbers can reach it only through the module's variables.
  ASSERT_EQ(Burn(Entry::kShape), S_OK);
  TestHost otherHost;
  FakeHostImage otherTarget{&otherHost.recorder, "target"};
  otherTarget.Allocate(24, 320, 240);
  auto* other = new CFireRenderer;
  ASSERT_NE(other, nullptr);
  otherHost.Attach(other, false);
  EXPECT_EQ(other->BurnColorImage(&otherTarget), S_OK);
  // Released before otherHost leaves scope, because the renderer keeps borrowed pointers to it.
  // Doing so ahead of the fatal assertion also keeps a failure there from leaking the object.
  EXPECT_EQ(other->Release(), 0u);
  ASSERT_EQ(g_recording.calls.size(), 2u);
  EXPECT_EQ(g_recording.calls[1].frameIndex, 3);
  EXPECT_EQ(g_recording.calls[1].frameCount, 30);
}

TEST_F(RendererTest, ClipFrameCountZeroReachesThePipelines) {
  // A count of 0 that the clip really reports is taken as it is and replaces the record, unlike a
  // failed query, which leaves the record alone. The phase functions have to cope with the zero
  // divisor.
  host.clip.frameCount = 0;
  host.clip.currentFrame = 5;
  ASSERT_EQ(Burn(Entry::kShape), S_OK);
  EXPECT_EQ(g_recording.calls.at(0).frameCount, 0);
  EXPECT_EQ(g_recording.calls.at(0).frameIndex, 5);
}

// ---- Cancellation ----

TEST_F(RendererTest, CancelAtTheFirstStepEndsBeforeAnyTemporaryImage) {
  // The surface is left out because it cannot be cancelled. Both burnInside values run, since that
  // setting decides whether the RGBA entry would go on to create an image.
  for (Entry e : {Entry::kColor, Entry::kShape, Entry::kRgba}) {
    for (bool burnInside : {false, true}) {
      SetGlobal(FireGlobalParams{1, 2, burnInside ? 1 : 0});
      // Emptied for each round, so the later check speaks about this burn and not about images
      // left from the previous one.
      host.context.images.clear();
      host.context.configureProgress = [](FakeProgress& p) { p.cancelAtReport = 1; };
      g_recording.calls.clear();
      EXPECT_EQ(Burn(e), E_ABORT) << EntryName(e);
      EXPECT_TRUE(host.context.images.empty()) << EntryName(e);
      EXPECT_TRUE(g_recording.calls.empty()) << EntryName(e);
      EXPECT_EQ(host.context.LiveProgresses(), 0) << EntryName(e);
    }
  }
}

TEST_F(RendererTest, CancelAtTheSecondStepReleasesTheTemporaryImage) {
  // With burnInside on, the RGBA entry has a second report to cancel at; without it, it would
  // report only once and finish.
  SetGlobal(FireGlobalParams{1, 2, 1});
  for (Entry e : {Entry::kColor, Entry::kShape, Entry::kRgba}) {
    host.context.images.clear();
    host.context.configureProgress = [](FakeProgress& p) { p.cancelAtReport = 2; };
    g_recording.calls.clear();
    EXPECT_EQ(Burn(e), E_ABORT) << EntryName(e);
    // One image was created and none is live, which shows that the abort path ran after the
    // creation and released it.
    ASSERT_EQ(host.context.images.size(), 1u) << EntryName(e);
    EXPECT_EQ(host.context.LiveImages(), 0) << EntryName(e);
    EXPECT_TRUE(g_recording.calls.empty()) << EntryName(e);
    EXPECT_EQ(host.context.LiveProgresses(), 0) << EntryName(e);
  }
}

TEST_F(RendererTest, MissingProgressObjectNeverCancels) {
  // The host offers no progress object at all, so nothing can raise the cancel flag and each burn
  // must run through to its pipeline.
  host.context.provideProgress = false;
  for (Entry e : {Entry::kSurface, Entry::kColor, Entry::kShape, Entry::kRgba}) {
    g_recording.calls.clear();
    EXPECT_EQ(Burn(e), S_OK) << EntryName(e);
    EXPECT_EQ(g_recording.calls.size(), 1u) << EntryName(e);
  }
}

// ---- Failing host calls ----

struct FailureCase {
  // One host call to break in one entry point. The setting burnInside is needed where the call is
  // made only for a backdrop.
  Entry entry;
  const char* call;
  bool burnInside;
};

// Any failure among the required calls ends the burn with the host's code, before the pipeline
// runs and with temporary image and progress object released. Together with
// IgnoredHostResultsLeaveTheFallbacks this splits the host calls into required and optional ones.
TEST_F(RendererTest, FailingHostCallsArePassedBackUnchanged) {
  // The "image1" rows mean the temporary picture: a shape for surface and colour, a colour picture
  // for shape, a backdrop for RGBA. "target" is the image the host passed in.
  const FailureCase cases[] = {
      {Entry::kSurface, "store.GetBlocks", false},
      {Entry::kSurface, "global.GetBlock", false},
      {Entry::kSurface, "key.GetSize", false},
      {Entry::kSurface, "context.CreateImage", false},
      {Entry::kSurface, "source.FillShapeImage", false},
      {Entry::kSurface, "image1.GetBuffer", false},
      {Entry::kSurface, "source.FillSurface", false},
      {Entry::kSurface, "source.GetTitleRect", false},
      {Entry::kColor, "global.GetSize", false},
      {Entry::kColor, "key.GetBlock", false},
      {Entry::kColor, "source.FillColorImage", false},
      {Entry::kColor, "target.GetBuffer", false},
      {Entry::kColor, "context.CreateImage", false},
      {Entry::kColor, "source.FillShapeImage", false},
      {Entry::kColor, "image1.GetBuffer", false},
      {Entry::kColor, "source.GetTitleRect", false},
      {Entry::kShape, "store.GetBlocks", false},
      {Entry::kShape, "source.FillShapeImage", false},
      {Entry::kShape, "target.GetBuffer", false},
      {Entry::kShape, "context.CreateImage", false},
      {Entry::kShape, "source.FillColorImage", false},
      {Entry::kShape, "image1.GetBuffer", false},
      {Entry::kShape, "source.GetTitleRect", false},
      {Entry::kRgba, "store.GetBlocks", false},
      {Entry::kRgba, "source.FillRgbaImage", false},
      {Entry::kRgba, "target.GetBuffer", false},
      {Entry::kRgba, "source.GetTitleRect", false},
      {Entry::kRgba, "context.CreateImage", true},
      {Entry::kRgba, "source.FillBackdropImage", true},
      {Entry::kRgba, "image1.GetBuffer", true},
  };
  for (const FailureCase& c : cases) {
    host.recorder.ClearFailures();
    // Each case starts with an empty log and no images, so its temporary picture is again called
    // image1, the name the table uses.
    host.recorder.Clear();
    host.context.images.clear();
    g_recording.calls.clear();
    SetGlobal(FireGlobalParams{1, 2, c.burnInside ? 1 : 0});
    host.recorder.Fail(c.call, kHostFailure);
    EXPECT_EQ(Burn(c.entry), kHostFailure) << EntryName(c.entry) << " " << c.call;
    EXPECT_TRUE(g_recording.calls.empty()) << EntryName(c.entry) << " " << c.call;
    EXPECT_EQ(host.context.LiveImages(), 0) << EntryName(c.entry) << " " << c.call;
    EXPECT_EQ(host.context.LiveProgresses(), 0) << EntryName(c.entry) << " " << c.call;
  }
}

// A failing pipeline must not skip the clean-up: its result is held while the temporary image and
// the progress object are released, and then returned.
TEST_F(RendererTest, PipelineResultIsPassedBackAfterTheCleanUp) {
  g_recording.result = E_OUTOFMEMORY;
  for (Entry e : {Entry::kSurface, Entry::kColor, Entry::kShape, Entry::kRgba}) {
    EXPECT_EQ(Burn(e), E_OUTOFMEMORY) << EntryName(e);
    EXPECT_EQ(host.context.LiveImages(), 0) << EntryName(e);
    EXPECT_EQ(host.context.LiveProgresses(), 0) << EntryName(e);
  }
}

// What the host lends must stay at its reference count. Temporary images and progress objects are
// absent from the list of names because the renderer receives those as its own and has to release
// them.
TEST_F(RendererTest, HostObjectsAreBorrowed) {
  SetGlobal(FireGlobalParams{1, 2, 1});
  // The results do not matter here; the burns merely exercise each path that could touch a
  // reference count.
  for (Entry e : {Entry::kSurface, Entry::kColor, Entry::kShape, Entry::kRgba}) Burn(e);
  PixelRect rect;
  renderer->GetBurnRect(&rect);
  for (std::string name : {"context", "clip", "store", "source", "global", "key", "target"}) {
    EXPECT_EQ(host.recorder.Count(name + ".AddRef"), 0) << name;
    EXPECT_EQ(host.recorder.Count(name + ".Release"), 0) << name;
  }
}

// ---- Host descriptors ----

struct DescriptorCase {
  const char* name;
  Entry entry;
  bool onTarget;  // else on the temporary image
  // Applied from the fake's paint callback, that is, after the picture was filled and before the
  // entry point asks for its descriptor.
  std::function<void(ImageBuffer&)> distort;
  HRESULT expected;
  bool burnInside = false;
};

// A well-formed descriptor with a depth the entry cannot use gives E_FAIL, while a malformed one
// gives E_INVALIDARG. In both cases the pipeline is not reached, so it may rely on valid images.
TEST_F(RendererTest, HostDescriptorsAreCheckedBeforeThePipeline) {
  // Another depth over the same rows: the width shrinks or grows so the rows still hold it.
  auto depth = [](int32_t bpp) {
    // A row of 960 bytes, for example, holds 480 pixels at 16 bits. Keeping width and stride
    // consistent makes sure the depth check is the one that refuses the picture, not the stride
    // check.
    return [bpp](ImageBuffer& b) {
      b.bitsPerPixel = bpp;
      b.width = b.stride / (bpp / 8);
    };
  };
  // The stride rows are one byte short of what a row needs, the tightest failing value. For the
  // bottom-up row the magnitude counts: a negative stride is fine in itself, but width - 1 bytes
  // cannot hold an 8-bit row.
  const DescriptorCase cases[] = {
      {"colour target of 8 bits", Entry::kColor, true, depth(8), E_FAIL},
      {"colour target of 16 bits", Entry::kColor, true, depth(16), E_FAIL},
      {"shape target of 24 bits", Entry::kShape, true, depth(24), E_FAIL},
      {"RGBA target of 24 bits", Entry::kRgba, true, depth(24), E_FAIL},
      {"source of 16 bits", Entry::kSurface, false, depth(16), E_FAIL},
      {"source of 16 bits", Entry::kColor, false, depth(16), E_FAIL},
      {"colour picture of 16 bits", Entry::kShape, false, depth(16), E_FAIL},
      {"backdrop of 32 bits", Entry::kRgba, false, depth(32), E_FAIL, true},
      {"negative width", Entry::kColor, true, [](ImageBuffer& b) { b.width = -1; }, E_INVALIDARG},
      {"negative height", Entry::kSurface, false, [](ImageBuffer& b) { b.height = -4; },
       E_INVALIDARG},
      {"no bits", Entry::kShape, true, [](ImageBuffer& b) { b.bits = nullptr; }, E_INVALIDARG},
      {"stride short of the row", Entry::kRgba, true,
       [](ImageBuffer& b) { b.stride = b.width * 4 - 1; }, E_INVALIDARG},
      {"bottom-up stride short of the row", Entry::kColor, false,
       [](ImageBuffer& b) { b.stride = -(b.width - 1); }, E_INVALIDARG},
      {"backdrop without bits", Entry::kRgba, false, [](ImageBuffer& b) { b.bits = nullptr; },
       E_INVALIDARG, true},
  };
  for (const DescriptorCase& c : cases) {
    host.context.images.clear();
    g_recording.calls.clear();
    SetGlobal(FireGlobalParams{1, 2, c.burnInside ? 1 : 0});
    // A local copy, because a lambda can capture a variable by name but not a member of another
    // object.
    auto distort = c.distort;
    if (c.onTarget) {
      // Painters stay set on the fake from one case to the next, so they are all cleared before
      // the one under test is installed. Otherwise an earlier distortion could cause the expected
      // error.
      host.source.color.paint = host.source.shape.paint = host.source.rgba.paint = nullptr;
      // The fake fills the target, then the entry point reads its descriptor.
      auto paint = [distort](const ImageBuffer& b) { distort(const_cast<ImageBuffer&>(b)); };
      if (c.entry == Entry::kColor) host.source.color.paint = paint;
      if (c.entry == Entry::kShape) host.source.shape.paint = paint;
      if (c.entry == Entry::kRgba) host.source.rgba.paint = paint;
    } else {
      // The cast works only because the fake hands its painter its own descriptor, which is not a
      // const object; changing a copy would not be seen by the entry point.
      auto paint = [distort](const ImageBuffer& b) { distort(const_cast<ImageBuffer&>(b)); };
      host.source.color.paint = host.source.shape.paint = host.source.backdrop.paint = nullptr;
      host.source.rgba.paint = nullptr;
      // Picks the picture that the entry loads into its temporary image: the shape for surface and
      // colour, the colour picture for shape, the backdrop for RGBA.
      if (c.entry == Entry::kSurface || c.entry == Entry::kColor) host.source.shape.paint = paint;
      if (c.entry == Entry::kShape) host.source.color.paint = paint;
      if (c.entry == Entry::kRgba) host.source.backdrop.paint = paint;
    }
    EXPECT_EQ(Burn(c.entry), c.expected) << c.name << " in " << EntryName(c.entry);
    EXPECT_TRUE(g_recording.calls.empty()) << c.name;
    EXPECT_EQ(host.context.LiveImages(), 0) << c.name;
  }
  host.source.color.paint = host.source.shape.paint = host.source.rgba.paint = nullptr;
  host.source.backdrop.paint = nullptr;

  // A null descriptor from a successful GetBuffer.
  target.nullBuffer = true;
  // The painters were removed above, so the null descriptor is the only thing wrong with this
  // target. A successful result from GetBuffer is therefore not enough; the pointer needs its own
  // check.
  EXPECT_EQ(renderer->BurnColorImage(&target), E_INVALIDARG);
}

TEST_F(RendererTest, BottomUpAndEmptyImagesAreAccepted) {
  target.Allocate(24, 320, 240, 0, true);
  ASSERT_EQ(renderer->BurnColorImage(&target), S_OK);
  // The negative stride reaches the pipeline unchanged, so pipelines have to address rows through
  // it rather than assume top-down storage.
  EXPECT_LT(g_recording.calls.at(0).second.stride, 0);

  // An empty shape picture: the rectangle clamps to nothing (and the pipeline renders nothing).
  host.source.shape.width = 0;
  host.source.shape.height = 0;
  g_recording.calls.clear();
  ASSERT_EQ(renderer->BurnSurface(DummySurface()), S_OK);
  const PixelRect& r = g_recording.calls.at(0).rect;
  // Only the extents are compared, since an empty rectangle may lie anywhere. The pipeline is
  // still called and has to accept a rectangle of no area.
  EXPECT_EQ(r.right - r.left, 0);
  EXPECT_EQ(r.bottom - r.top, 0);
}

// ---- Arguments and set-up ----

TEST_F(RendererTest, NullArgumentsAndMissingSetUp) {
  // Null arguments are refused before anything else happens, as the empty call log below confirms,
  // even though this renderer is fully set up.
  EXPECT_EQ(renderer->BurnSurface(nullptr), E_POINTER);
  EXPECT_EQ(renderer->BurnColorImage(nullptr), E_POINTER);
  EXPECT_EQ(renderer->BurnShapeImage(nullptr), E_POINTER);
  EXPECT_EQ(renderer->BurnRgbaImage(nullptr), E_POINTER);
  EXPECT_EQ(renderer->FillBackdropImage(nullptr), E_POINTER);
  EXPECT_EQ(renderer->GetBurnRect(nullptr), E_POINTER);
  EXPECT_EQ(renderer->GetBurnRectEx(0, nullptr), E_POINTER);
  EXPECT_EQ(renderer->GetCurrentParams(nullptr), E_POINTER);
  EXPECT_TRUE(host.recorder.calls().empty());

  // A renderer that was never attached. Its errors are E_FAIL rather than E_POINTER, so a caller
  // can tell missing set-up from a bad argument.
  auto* fresh = new CFireRenderer;
  ASSERT_NE(fresh, nullptr);
  // Recognisable values: left must still be 1 at the end, which shows the refused calls did not
  // write to the rectangle.
  PixelRect rect{1, 2, 3, 4};
  target.Allocate(24, 8, 8);
  EXPECT_EQ(fresh->BurnSurface(DummySurface()), E_FAIL);
  EXPECT_EQ(fresh->BurnColorImage(&target), E_FAIL);
  EXPECT_EQ(fresh->BurnShapeImage(&target), E_FAIL);
  EXPECT_EQ(fresh->BurnRgbaImage(&target), E_FAIL);
  EXPECT_EQ(fresh->GetBurnRect(&rect), E_FAIL);
  EXPECT_EQ(fresh->FillBackdropImage(&target), E_FAIL);
  // A host context alone is not enough: the render source is missing.
  fresh->SetHost(&host.context, &host.clip, &host.store, 7);
  EXPECT_EQ(fresh->BurnColorImage(&target), E_FAIL);
  EXPECT_EQ(fresh->GetBurnRectEx(0, &rect), E_FAIL);
  // Not even the context that is now present was asked for anything, so the set-up is checked
  // completely before the first host call.
  EXPECT_TRUE(host.recorder.calls().empty());
  EXPECT_EQ(rect.left, 1);
  EXPECT_TRUE(g_recording.calls.empty());
  fresh->Release();
}

// The parameter blocks come from the host and are validated before the renderer gives out pointers
// into them.
TEST_F(RendererTest, GetCurrentParamsRefusesBadBlocks) {
  FireParamRefs refs{};
  host.store.nullHolders = true;
  EXPECT_EQ(renderer->GetCurrentParams(&refs), E_INVALIDARG);
  host.store.nullHolders = false;
  // The size that counts is the one the block reports, not the length of the fake's byte array,
  // which is unchanged here.
  host.store.key.reportedSize = 59;
  EXPECT_EQ(renderer->GetCurrentParams(&refs), E_INVALIDARG);
  // The reference stays null after the refusal, so a caller is not left with a pointer into a
  // block that is too short.
  EXPECT_EQ(refs.key, nullptr);
  host.store.key.reportedSize.reset();
  // The payload is found at the block's own dataOffset.
  host.store.key.bytes = testing::KeyBlockBytes(kDefaultKeyParams, 28, 64);
  ASSERT_EQ(renderer->GetCurrentParams(&refs), S_OK);
  // The payload was moved from offset 24 to 28, and the pointer follows. The offset must be read
  // from the block each time and not be taken as a constant.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(refs.key), host.store.key.bytes.data() + 28);
}

TEST_F(RendererTest, FillBackdropImagePassesThrough) {
  target.Allocate(24, 4, 4);
  // The last argument selects the second call, so the first one passes and the next returns the
  // host's code. The log shows that neither parameters nor progress are involved in this method.
  host.recorder.Fail("source.FillBackdropImage", kHostFailure, 2);
  EXPECT_EQ(renderer->FillBackdropImage(&target), S_OK);
  EXPECT_EQ(renderer->FillBackdropImage(&target), kHostFailure);
  EXPECT_EQ(host.recorder.Sequence(),
            (Calls{"source.FillBackdropImage", "source.FillBackdropImage"}));
}

// ---- Burn rectangle ----

TEST_F(RendererTest, GetBurnRectGrowsOnTheFrameWithoutClamping) {
  // The frame size from the clip is used here, not an image size. On 640 x 480 the reach is 138,
  // so the top is 100 - 138 - 5 = -43. It stays negative because this method reports the wanted
  // area and leaves clipping to others.
  PixelRect rect{};
  ASSERT_EQ(renderer->GetBurnRect(&rect), S_OK);
  // Defaults on 640 x 480: 5 left, 6 right, 143 up, 6 down.
  EXPECT_EQ(rect.left, 95);
  EXPECT_EQ(rect.top, -43);
  EXPECT_EQ(rect.right, 206);
  EXPECT_EQ(rect.bottom, 156);
  // The parameters are read before the title rectangle is written to the output. The failure test
  // below depends on this order.
  EXPECT_EQ(host.recorder.Sequence(),
            Join({kParamCalls, {"source.GetTitleRect", "clip.GetFrameSize"}}));
  PixelRect ex{};
  // The arbitrary first argument has no influence: the result is byte for byte that of
  // GetBurnRect.
  ASSERT_EQ(renderer->GetBurnRectEx(12345, &ex), S_OK);
  EXPECT_EQ(std::memcmp(&ex, &rect, sizeof rect), 0);
}

// The output is written in stages. A late failure leaves the plain title rectangle in it and an
// early one leaves it untouched, so callers must not use the rectangle after an error.
TEST_F(RendererTest, GetBurnRectFailuresLeaveTheRectangleAsFarAsItGot) {
  PixelRect rect{1, 2, 3, 4};
  host.recorder.Fail("clip.GetFrameSize", kHostFailure);
  EXPECT_EQ(renderer->GetBurnRect(&rect), kHostFailure);
  EXPECT_EQ(rect.left, 100);  // the title rectangle, not grown
  EXPECT_EQ(rect.bottom, 150);

  host.recorder.ClearFailures();
  host.recorder.Fail("store.GetBlocks", kHostFailure);
  rect = PixelRect{1, 2, 3, 4};
  EXPECT_EQ(renderer->GetBurnRect(&rect), kHostFailure);
  // The block read failed before the title rectangle was requested, so the caller's own value is
  // still there.
  EXPECT_EQ(rect.left, 1);

  host.recorder.ClearFailures();
  // The clip gives no frame here, which is answered with E_FAIL instead of a dereference.
  host.clip.nullFrame = true;
  EXPECT_EQ(renderer->GetBurnRect(&rect), E_FAIL);

  // Without clip information there is no frame to grow on.
  host.Attach(renderer, false);
  // Cleared after attaching, so the empty log proves that a missing clip is noticed before the
  // parameter blocks are read.
  host.recorder.Clear();
  EXPECT_EQ(renderer->GetBurnRect(&rect), E_FAIL);
  EXPECT_TRUE(host.recorder.calls().empty());
}

struct ExpandCase {
  const char* name;
  int32_t strength, direction, rippleScale, amplitude;
  PixelRect rect;
  int32_t width, height;
  PixelRect expected;
};

// Overrides only the four key values that the table varies and takes the rest from the defaults.
FireKeyParams KeyOf(const ExpandCase& c) {
  FireKeyParams k = kDefaultKeyParams;
  k.strength = c.strength;
  k.direction = c.direction;
  k.rippleScale = c.rippleScale;
  k.amplitude = c.amplitude;
  return k;
}

// s is the square root of width * height without its fraction. The reach is strength * s / 200, at
// least 5, and is spread by cosine and sine over the sides the flame blows towards: 90 is up, 0
// right. The margin is ceil((rippleScale + 1) * amplitude / 75) + 3 on all sides. Right and bottom
// get one more, since they are exclusive.
TEST(ExpandBurnRect, GrowsAlongTheDirectionByReachAndMargin) {
  const int32_t M = INT32_MAX;
  // To the right on 640 x 480, for instance, s is 554 and the reach 50 * 554 / 200 = 138, so the
  // right edge is 200 + 138 + 5 + 1 = 344. The left edge gets the margin alone: 100 - 5 = 95.
  const ExpandCase cases[] = {
      // s = 277, reach = 69, m = ceil(1.6) + 3 = 5.
      {"320x240 defaults", 50, 90, 1, 60, {100, 100, 200, 150}, 320, 240, {95, 26, 206, 156}},
      // s = 554, reach = 138.
      {"640x480 defaults", 50, 90, 1, 60, {100, 200, 200, 250}, 640, 480, {95, 57, 206, 256}},
      {"blown from below", 50, 270, 1, 60, {100, 200, 200, 250}, 640, 480, {95, 195, 206, 394}},
      {"direction -90 is 270", 50, -90, 1, 60, {100, 200, 200, 250}, 640, 480, {95, 195, 206, 394}},
      {"direction 450 is 90", 50, 450, 1, 60, {100, 200, 200, 250}, 640, 480, {95, 57, 206, 256}},
      {"to the right", 50, 0, 1, 60, {100, 200, 200, 250}, 640, 480, {95, 195, 344, 256}},
      {"to the left", 50, 180, 1, 60, {100, 200, 200, 250}, 640, 480, {-43, 195, 206, 256}},
      // cos 45 deg * 138 = 97.58.
      {"oblique", 50, 45, 1, 60, {100, 200, 200, 250}, 640, 480, {95, 98, 303, 256}},
      // reach 10 * 554 / 200 = 27; m = ceil(3 * 10 / 75) + 3 = 4.
      {"weak, small ripple", 10, 90, 2, 10, {0, 0, 10, 10}, 640, 480, {-4, -31, 15, 15}},
      // reach at least 5: 10 * 0 / 200 = 0.
      {"empty frame", 10, 90, 1, 60, {0, 0, 10, 10}, 0, 0, {-5, -10, 16, 16}},
      {"negative frame size", 10, 90, 1, 60, {0, 0, 10, 10}, -640, 480, {-5, -10, 16, 16}},
      // m = ceil(-2 * 60 / 75) + 3 = -1 + 3 = 2.
      {"negative ripple scale", 50, 90, -3, 60, {100, 200, 200, 250}, 640, 480, {98, 60, 203, 253}},
      // Everything saturates instead of wrapping.
      {"huge values", M, 90, M, M, {0, 0, 10, 10}, M, M, {-M, INT32_MIN, M, M}},
      {"huge rectangle",
       50,
       90,
       1,
       60,
       {INT32_MIN + 1, INT32_MIN + 1, M - 1, M - 1},
       640,
       480,
       {INT32_MIN, INT32_MIN, M, M}},
  };
  for (const ExpandCase& c : cases) {
    FireKeyParams key = KeyOf(c);
    FireGlobalParams global = kDefaultGlobalParams;
    // The references point at the two locals, which therefore have to outlive the call. Each round
    // builds fresh ones, so no case sees values from the one before.
    FireParamRefs refs{&global, &key};
    PixelRect r = c.rect;
    ExpandBurnRect(&refs, &r, c.width, c.height);
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.right, c.expected.right) << c.name;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
  }
}

// Left and top are raised to 0, right and bottom are lowered to the image size, and then right and
// bottom are raised to left and top if they fell below them.
TEST(ClampBurnRect, ClampsToTheImageAndNeverInverts) {
  struct Case {
    PixelRect in;
    PixelRect expected;
  };
  // In the row beyond the image, right becomes 320 and is then raised to 400. Left is not pulled
  // back inside, so an empty result may start outside the image and a caller has to test for
  // emptiness before addressing pixels.
  const Case cases[] = {
      {{95, 26, 206, 156}, {95, 26, 206, 156}},     {{-5, -143, 400, 300}, {0, 0, 320, 240}},
      {{400, 300, 500, 400}, {400, 300, 400, 300}},  // beyond the image: empty
      {{-50, -50, -10, -10}, {0, 0, 0, 0}},         {{10, 10, 5, 5}, {10, 10, 10, 10}},
  };
  for (const Case& c : cases) {
    PixelRect r = c.in;
    ClampBurnRect(&r, 320, 240);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

TEST_F(RendererTest, RectangleIsClampedOnTheImageTheTableNames) {
  // A title in the corner grows past the image on every side that it touches.
  host.source.titleRect = PixelRect{0, 0, 316, 236};
  // With a margin of 5 the edges grow to 322 and 242 on the right and bottom and go below 0 on the
  // left and top, so clamping acts on all four sides for each entry.
  for (Entry e : {Entry::kSurface, Entry::kColor, Entry::kShape, Entry::kRgba}) {
    g_recording.calls.clear();
    ASSERT_EQ(Burn(e), S_OK);
    const PixelRect& r = g_recording.calls.at(0).rect;
    EXPECT_EQ(r.left, 0) << EntryName(e);
    EXPECT_EQ(r.top, 0) << EntryName(e);
    EXPECT_EQ(r.right, 320) << EntryName(e);
    EXPECT_EQ(r.bottom, 240) << EntryName(e);
  }
  // Shape and RGBA grow and clamp on the target, surface and colour on the shape picture.
  host.source.shape.width = 200;
  // The shape picture is now smaller than the 320 x 240 target, which separates the two sources of
  // the limits: colour must stop at 200 x 100, while RGBA still reaches the target's edges.
  host.source.shape.height = 100;
  g_recording.calls.clear();
  ASSERT_EQ(Burn(Entry::kColor), S_OK);
  EXPECT_EQ(g_recording.calls.at(0).rect.right, 200);
  EXPECT_EQ(g_recording.calls.at(0).rect.bottom, 100);
  g_recording.calls.clear();
  host.context.images.clear();
  ASSERT_EQ(Burn(Entry::kRgba), S_OK);
  EXPECT_EQ(g_recording.calls.at(0).rect.right, 320);
  EXPECT_EQ(g_recording.calls.at(0).rect.bottom, 240);
}

}  // namespace
}  // namespace lmx

namespace lmx {
namespace {

// Hosts choose dataOffset; the entry points read payloads at any byte offset.
TEST_F(RendererTest, PayloadsAtUnalignedOffsets) {
  // Offsets 153 and 25 are odd, so the 32-bit members lie unaligned. Code that reads the payload
  // must copy it out bytewise, as dereferencing it as a structure would be undefined.
  host.store.global.bytes = testing::GlobalBlockBytes(FireGlobalParams{9, 2, 1}, 153, 168);
  host.store.key.bytes = testing::KeyBlockBytes(kDefaultKeyParams, 25, 64);
  // Without a clip the surface burn takes its frame index from the seed, which makes the value 9
  // read from the global block visible in the recording.
  host.Attach(renderer, false);
  ASSERT_EQ(Burn(Entry::kSurface), S_OK);
  EXPECT_EQ(g_recording.calls.at(0).frameIndex, 9);
  // The same top edge as with the aligned default key, so strength, direction and ripple values
  // were read correctly from offset 25.
  EXPECT_EQ(g_recording.calls.at(0).rect.top, 26);
  ASSERT_EQ(Burn(Entry::kRgba), S_OK);
  EXPECT_NE(g_recording.calls.at(1).secondPtr, nullptr);  // burnInside read as 1
}

}  // namespace
}  // namespace lmx

namespace lmx {
namespace {

// The real pipelines behind the entry points: a title in the middle of a small frame burns,
// the pipeline's meter reaches the host, and nothing stays allocated.
TEST_F(RendererTest, RealPipelinesBurnThroughTheEntryPoints) {
  // Null selects the built-in pipelines. TearDown puts back the table that was active before the
  // fixture, so the change does not reach other tests.
  SetRenderPipelines(nullptr);
  // Paints a solid block 16 pixels wide and 8 high, in every channel the picture has. PixelAt
  // finds the pixel through the descriptor, so the painter does not depend on the row order.
  auto title = [](const ImageBuffer& b) {
    for (int32_t y = 20; y < 28; ++y) {
      for (int32_t x = 24; x < 40; ++x) {
        uint8_t* p = PixelAt(b, x, y);
        for (int32_t c = 0; c < b.bitsPerPixel / 8; ++c) p[c] = 255;
      }
    }
  };
  host.source.shape = testing::FakePicture{8, 64, 48, title};
  // The same block as the painter's loops, with right and bottom exclusive: columns 24 to 39 and
  // rows 20 to 27.
  host.source.titleRect = PixelRect{24, 20, 40, 28};
  target.Allocate(24, 64, 48);
  // Counted after the target was allocated, so the comparison covers just what the burn itself
  // takes and gives back.
  long live = allocation_faults::LiveBlocks();
  ASSERT_EQ(renderer->BurnColorImage(&target), S_OK);
  EXPECT_EQ(allocation_faults::LiveBlocks(), live);
  // One progress object belongs to the entry point and the other to the pipeline's meter.
  ASSERT_EQ(host.context.progresses.size(), 2u);
  EXPECT_EQ(host.context.LiveProgresses(), 0);
  EXPECT_EQ(host.context.LiveImages(), 0);
  bool burned = false;
  for (uint8_t v : target.storage) burned |= v != 0;
  EXPECT_TRUE(burned);

  // The same frame again gives the same bits.
  std::vector<uint8_t> first = target.storage;
  // Cleared so that both runs start from the same target. Equal bytes then show that a frame
  // depends on its inputs and not on state left by the previous burn.
  target.Fill(0);
  ASSERT_EQ(renderer->BurnColorImage(&target), S_OK);
  EXPECT_EQ(target.storage, first);
}

// The benchmarks' host hands released pictures out again, with their old bytes: frames burn
// as with fresh pictures, a picture still held is never handed out twice, and one of another
// size gets storage of its own size.
TEST_F(RendererTest, RecyclingHostPicturesBurnAsFreshOnes) {
  // The real pipelines are needed here, because leftover bytes in a reused picture could only show
  // up in rendered pixels.
  SetRenderPipelines(nullptr);
  auto title = [](const ImageBuffer& b) {
    for (int32_t y = 0; y < b.height; ++y) {
      for (int32_t x = 0; x < b.width; ++x) {
        uint8_t* p = PixelAt(b, x, y);
        for (int32_t c = 0; c < b.bitsPerPixel / 8; ++c) {
          // Writes every pixel, the background included. A painter that set only the title would
          // leave old bytes in a reused picture and make the comparison meaningless.
          p[c] = x >= 24 && x < 40 && y >= 20 && y < 28 ? 255 : static_cast<uint8_t>(x + c);
        }
      }
    }
  };
  host.source.shape = testing::FakePicture{8, 64, 48, title};
  host.source.titleRect = PixelRect{24, 20, 40, 28};
  // Reallocates the target for each frame and returns a copy of its bytes, so that the results can
  // be compared after the target has been reused.
  auto burn = [&] {
    target.Allocate(24, 64, 48);
    EXPECT_EQ(renderer->BurnColorImage(&target), S_OK);
    return target.storage;
  };
  const std::vector<uint8_t> fresh = burn();
  // Drops the picture from the reference run, so the first recycling burn has to create one and
  // the second finds it released and ready for reuse.
  host.context.images.clear();
  host.context.recycleImages = true;
  EXPECT_EQ(burn(), fresh);
  ASSERT_EQ(host.context.images.size(), 1u);
  EXPECT_EQ(burn(), fresh);
  // Still a single picture after two recycling burns, so the second one did reuse it and the
  // equality above covers a picture with old content.
  EXPECT_EQ(host.context.images.size(), 1u);
  EXPECT_EQ(host.context.LiveImages(), 0);

  IHostImage* held = nullptr;
  IHostImage* other = nullptr;
  // Takes over the released picture and keeps it. The next request must then be served with a new
  // one, which raises the list to two.
  ASSERT_EQ(host.context.CreateImage(&held), S_OK);
  ASSERT_EQ(host.context.CreateImage(&other), S_OK);
  EXPECT_NE(held, other);
  EXPECT_EQ(host.context.images.size(), 2u);
  host.source.shape = testing::FakePicture{8, 32, 16, title};
  ASSERT_EQ(host.source.FillShapeImage(held), S_OK);
  // The first picture in the list is the held one. It shrinks from 64 x 48 to 32 x 16 at one byte
  // per pixel, so its storage must be 512 bytes and not keep the old size.
  EXPECT_EQ(host.context.images[0]->storage.size(), 32u * 16u);
  // The test called CreateImage itself and so owns both references; no renderer would release
  // them.
  held->Release();
  other->Release();
}

}  // namespace
}  // namespace lmx
