// The host's own objects: parameter blocks and key frames, surfaces, render source fills,
// cancellation and the error service.
#include "host/host_objects.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "console/interrupt.h"
#include "host/error_service.h"
#include "host/host_surface.h"
#include "host/param_fields.h"
#include "platform/com.h"

namespace lmx::host {
namespace {

// An effect stand-in that writes recognisable blocks and records the blends asked of it.
class FakePlugin final : public IImagePlugin {
 public:
  // The reference counts stay at 1 and nothing here deletes the object, so a FakePlugin can live
  // on a test's stack while a store takes and drops references to it.
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(SetRenderSource)(IRenderSource*) override { return S_OK; }
  STDMETHOD(GetRenderSource)(IRenderSource**) override { return S_OK; }
  STDMETHOD(GetRenderer)(IImageRenderer**) override { return E_NOTIMPL; }
  // The result goes in at the offset that out's own header gives, so out must already hold a sized
  // block with a valid dataOffset.
  STDMETHOD(InterpolateBlocks)
  (IParamBlockHolder*, IParamBlockHolder* a, IParamBlockHolder* b, float t,
   IParamBlockHolder* out) override {
    lastT = t;
    ++blends;
    // strength only, as u*A + t*B truncated, like the effect.
    int32_t sa = Strength(a), sb = Strength(b);
    ParamBlock* block = nullptr;
    out->GetBlock(&block);
    // Done in double and cut toward zero. With keys of 100 and 200 and t = 0.25 this is 0.75 * 100
    // + 0.25 * 200 = 125.
    int32_t v = static_cast<int32_t>((1.0 - t) * sa + static_cast<double>(t) * sb);
    std::memcpy(reinterpret_cast<uint8_t*>(block) + block->dataOffset, &v, 4);
    return S_OK;
  }
  // In both blocks the payload ends exactly at the size stored in the header: 152 + 12 = 164 = 168
  // - 4, and 24 + 36 = 60 = 64 - 4.
  STDMETHOD(GetDefaultBlocks)(IParamBlockHolder* global, IParamBlockHolder* key) override {
    Write(global, 168, 152, 12);
    Write(key, 64, 24, 36);
    return S_OK;
  }
  STDMETHOD(SetHostContext)(IHostContext*, IClipInfo*, IParamStore*, int32_t) override {
    return S_OK;
  }
  STDMETHOD(Reserved)() override { return S_OK; }

  // Finds the payload through the header's dataOffset and copies the first four bytes out with
  // memcpy, so the offset needs no particular alignment.
  static int32_t Strength(IParamBlockHolder* h) {
    ParamBlock* block = nullptr;
    h->GetBlock(&block);
    int32_t v;
    std::memcpy(&v, reinterpret_cast<uint8_t*>(block) + block->dataOffset, 4);
    return v;
  }

  // -1 lies outside the 0..1 range of a blend position, so a test can tell that no blend was asked
  // for.
  float lastT = -1;
  int blends = 0;

 private:
  // SetSize has to come before GetBlock, because resizing moves the block and a pointer fetched
  // earlier would no longer refer to it.
  static void Write(IParamBlockHolder* h, uint32_t size, uint32_t offset, uint32_t payload) {
    h->SetSize(size);
    ParamBlock* block = nullptr;
    h->GetBlock(&block);
    block->size = size - 4;
    block->dataOffset = offset;
    uint8_t* p = reinterpret_cast<uint8_t*>(block) + offset;
    std::memset(p, 0, payload);
    // The default strength of 50 is what the key at frame 0 holds in the blend test below.
    const int32_t fifty = 50;
    std::memcpy(p, &fifty, 4);
  }
};

// EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value; after
// a parse failure the test goes on with whatever v holds.
ParamValue Value(const char* text) {
  ParamValue v;
  std::string error;
  EXPECT_TRUE(ParseParamAssignment(text, &v, &error)) << error;
  return v;
}

TEST(ParamStore, FramesTakeTheirKeyTheNearestKeyOrTheEffectsBlendBetweenKeys) {
  FakePlugin plugin;
  ParamStore store;
  // Adding an instance already gives it a key at frame 0 with the plugin's defaults, so the two
  // KeyAt calls below make three keys.
  ASSERT_EQ(store.AddInstance(1, &plugin), S_OK);
  ParamBlockHolder* k10 = nullptr;
  ParamBlockHolder* k30 = nullptr;
  ASSERT_EQ(store.KeyAt(1, 10, &k10), S_OK);
  ASSERT_EQ(store.KeyAt(1, 30, &k30), S_OK);
  uint32_t available10 = 0, available30 = 0;
  uint8_t* p10 = k10->Payload(&available10);
  uint8_t* p30 = k30->Payload(&available30);
  ASSERT_TRUE(StoreParam(Value("strength=100"), p10, available10));
  ASSERT_TRUE(StoreParam(Value("strength=200"), p30, available30));
  // Frame 5 is halfway from key 0 (50) to key 10 (100), giving 75. Frame 15 is (15 - 10) / (30 -
  // 10) = 0.25 of the way from 100 to 200, giving 125. Frames 0, 10 and 30 are keys themselves,
  // and 47 lies past the last key, so it takes that key's 200 without a blend.
  struct Case {
    int32_t frame;
    int32_t strength;
    float t;  // -1: no blend
  } cases[] = {{0, 50, -1},      {5, 75, 0.5f}, {10, 100, -1},
               {15, 125, 0.25f}, {30, 200, -1}, {47, 200, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    // Reset for each frame, or a frame without a blend would still show the t of the one before.
    plugin.lastT = -1;
    ASSERT_EQ(store.PrepareFrame(1, c.frame), S_OK);
    IParamBlockHolder* global = nullptr;
    IParamBlockHolder* key = nullptr;
    ASSERT_EQ(store.GetBlocks(1, &global, &key), S_OK);
    EXPECT_EQ(global, store.Global(1));
    EXPECT_EQ(FakePlugin::Strength(key), c.strength);
    EXPECT_FLOAT_EQ(plugin.lastT, c.t);
  }
  IParamBlockHolder* g = nullptr;
  IParamBlockHolder* k = nullptr;
  EXPECT_EQ(store.GetBlocks(2, &g, &k), E_INVALIDARG);
  EXPECT_EQ(k, nullptr);
}

TEST(ParamStore, EditingAFrameBetweenKeysMakesItAKeyFrame) {
  FakePlugin plugin;
  ParamStore store;
  ASSERT_EQ(store.AddInstance(1, &plugin), S_OK);
  ParamBlockHolder* k20 = nullptr;
  ASSERT_EQ(store.KeyAt(1, 20, &k20), S_OK);
  ASSERT_EQ(store.PrepareFrame(1, 10), S_OK);
  IParamBlockHolder* key = nullptr;
  // The edit applies to the frame prepared last, here 10, which lies between the keys 0 and 20. A
  // null global pointer is accepted when just the key block is wanted.
  ASSERT_EQ(store.BeginEdit(1, nullptr, &key), S_OK);
  EXPECT_EQ(store.KeyFrames(1), (std::vector<int32_t>{0, 10, 20}));
  ASSERT_EQ(store.EndEdit(1, nullptr, key), S_OK);
}

TEST(ParamBlockHolder, SetSizeMovesTheBlockAndKeepsItsBytes) {
  ParamBlockHolder holder;
  ParamBlock* before = nullptr;
  ASSERT_EQ(holder.GetBlock(&before), S_OK);
  // A marker value that shows whether the old bytes were carried into the new block.
  before->size = 0x1234;
  ASSERT_EQ(holder.SetSize(168), S_OK);
  ParamBlock* after = nullptr;
  ASSERT_EQ(holder.GetBlock(&after), S_OK);
  EXPECT_NE(before, after);
  EXPECT_EQ(after->size, 0x1234u);
  uint32_t size = 0;
  ASSERT_EQ(holder.GetSize(&size), S_OK);
  EXPECT_EQ(size, 168u);
  // A refused size must leave the current block in place; the lines below still write through the
  // pointer fetched before this call.
  EXPECT_EQ(holder.SetSize(0xFFFFFFFFu), E_INVALIDARG);
  // A header whose payload lies outside the block has no payload.
  after->dataOffset = 500;
  uint32_t available = 0;
  EXPECT_EQ(holder.Payload(&available), nullptr);
}

TEST(ParamFields, ValuesParseStrictlyAndLandAtTheirRecordOffsets) {
  // The strength cases sit on both sides of the int32 limits: 2147483647 and -2147483648 fit,
  // 2147483648 doesn't. Names are case-sensitive, blanks and trailing characters are refused, a
  // leading plus is allowed, and a colour needs the # and six hex digits.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"seed=-7", true},
      {"opacity=100", true},
      {"strength=2147483647", true},
      {"strength=2147483648", false},
      {"strength=-2147483648", true},
      {"strength=12x", false},
      {"strength=", false},
      {"strength= 5", false},
      {"strength", false},
      {"Strength=5", false},
      {"volume=5", false},
      {"insideColor=#E0F0FF", true},
      {"insideColor=E0F0FF", false},
      {"insideColor=#E0F0F", false},
      {"insideColor=#GGGGGG", false},
      {"direction=+90", true},
  };
  for (const Case& c : cases) {
    ParamValue v;
    std::string error;
    EXPECT_EQ(ParseParamAssignment(c.text, &v, &error), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  uint8_t payload[36] = {};
  ASSERT_TRUE(StoreParam(Value("middleColor=#112233"), payload, sizeof payload));
  EXPECT_EQ(payload[11], 0x33);  // blue first
  EXPECT_EQ(payload[12], 0x22);
  EXPECT_EQ(payload[13], 0x11);
  ASSERT_TRUE(StoreParam(Value("opacity=70"), payload, sizeof payload));
  EXPECT_EQ(payload[32], 70);
  // The field starts at byte 32 and ends with byte 35, so 36 bytes are enough and 35 must be
  // refused rather than partly written.
  EXPECT_FALSE(StoreParam(Value("opacity=70"), payload, 35)) << "field past the payload";
  EXPECT_EQ(ParamFields().size(), 12u);
}

TEST(Surfaces, PackedPixelsUnpackAsTheFileMappingSays) {
  Picture rgba(2, 1, 32);
  // The two alphas, 0x7F and 0x80, lie on either side of the point where the single alpha bit of
  // k555 turns on.
  rgba.pixels = {0x0F, 0x80, 0xFF, 0x7F, 0xF8, 0x04, 0x09, 0x80};  // B G R A
  // The narrow layouts drop low bits and unpacking fills them with zeros: in k565, 0x0F becomes
  // (0x0F >> 3) << 3 = 0x08 and 0xFF comes back as 0xF8. Green 0x04 survives the six bits of k565
  // but is 0 in the five of k555. The k555 result has four bytes per pixel because its alpha bit
  // unpacks to 0 or 255.
  struct Case {
    SurfaceLayout layout;
    std::vector<uint8_t> expected;  // unpacked, B G R [A]
  } cases[] = {
      {SurfaceLayout::k32, {0x0F, 0x80, 0xFF, 0x7F, 0xF8, 0x04, 0x09, 0x80}},
      {SurfaceLayout::k24, {0x0F, 0x80, 0xFF, 0xF8, 0x04, 0x09}},
      {SurfaceLayout::k565, {0x08, 0x80, 0xF8, 0xF8, 0x04, 0x08}},
      {SurfaceLayout::k555, {0x08, 0x80, 0xF8, 0x00, 0xF8, 0x00, 0x08, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    uint8_t bits[2][16] = {};
    PackSurfacePixels(rgba, c.layout, &bits[0][0], 16, 2, 1);
    Picture back = UnpackSurfacePixels(&bits[0][0], 16, 2, 1, c.layout);
    EXPECT_EQ(back.pixels, c.expected);
  }
  uint8_t bits[4] = {};
  PackSurfacePixels(rgba, SurfaceLayout::k565, bits, 4, 2, 1);
  // Red takes the top five bits, green the middle six and blue the low five, stored low byte
  // first: 0xF800 | 0x0400 | 0x0001 = 0xFC01.
  EXPECT_EQ(bits[0] | (bits[1] << 8), (0xFF >> 3) << 11 | (0x80 >> 2) << 5 | (0x0F >> 3));
  // Without alpha the top byte is 255 and bit 15 is set.
  Picture rgb(1, 1, 24);
  rgb.pixels = {1, 2, 3};
  uint8_t b32[4] = {}, b555[2] = {};
  PackSurfacePixels(rgb, SurfaceLayout::k32, b32, 4, 1, 1);
  PackSurfacePixels(rgb, SurfaceLayout::k555, b555, 2, 1, 1);
  EXPECT_EQ(b32[3], 0xFF);
  EXPECT_EQ(b555[1] & 0x80, 0x80);
}

// The host reads a burned surface only through the surface's own lock, as a surface of the
// real platform allows: its memory is the host's to read only while locked, and a lock that
// fails is the burn's failure.
TEST(Surfaces, TheHostReadsASurfaceThroughItsLock) {
  for (SurfaceLayout layout : {SurfaceLayout::k32, SurfaceLayout::k24, SurfaceLayout::k565,
                               SurfaceLayout::k555}) {
    SCOPED_TRACE(static_cast<int>(layout));
    IDirectDrawSurface* made = nullptr;
    ASSERT_EQ(CreateHostSurface(layout, 3, 2, &made), S_OK);
    auto* surface = static_cast<MemorySurface*>(made);
    EXPECT_EQ(surface->Format().bitCount, SurfaceFormatOf(layout).bitCount);
    EXPECT_EQ(surface->Width(), 3u);
    Picture rgb(3, 2, 24);
    // Values wrap at 256, for example i = 7 gives 280, stored as 24.
    for (size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<uint8_t>(40 * i);
    // Written straight to the memory without a lock, so the lock count checked below comes from
    // ReadHostSurface alone.
    PackSurfacePixels(rgb, layout, surface->Pixels(), surface->Pitch(), 3, 2);
    Picture read;
    ASSERT_EQ(ReadHostSurface(surface, layout, &read), S_OK);
    // Compared with an unpacked copy, not with rgb itself, because the 16-bit layouts can't return
    // the original low bits.
    EXPECT_EQ(read.pixels, UnpackSurfacePixels(surface->Pixels(), surface->Pitch(), 3, 2, layout)
                               .pixels);
    EXPECT_EQ(surface->lockCalls, 1);
    EXPECT_EQ(surface->locksHeld, 0);
    EXPECT_TRUE(surface->lockFlags[0] & DDLOCK_READONLY);
    // The injected lock error must come back from ReadHostSurface unchanged.
    surface->FailCall(SurfaceCall::kLock, DDERR_SURFACEBUSY);
    EXPECT_EQ(ReadHostSurface(surface, layout, &read), DDERR_SURFACEBUSY);
    surface->Release();
  }
}

TEST(RenderSource, FillsEmptyImagesWithTheirPictureAndClipsIntoSizedOnes) {
  RenderSource source;
  source.shape = Picture(3, 2, 8);
  source.shape.pixels = {1, 2, 3, 4, 5, 6};
  source.backdrop = Picture(1, 1, 8);
  source.backdrop.pixels = {9};
  auto* empty = new HostImage();
  ASSERT_EQ(source.FillShapeImage(empty), S_OK);
  ImageBuffer* buffer = nullptr;
  ASSERT_EQ(empty->GetBuffer(&buffer), S_OK);
  EXPECT_EQ(buffer->width, 3);
  EXPECT_EQ(buffer->bitsPerPixel, 8);
  // Rows are packed without padding: index 4 is column 1 of the second row. With rows padded to
  // four bytes it would hold 4 instead.
  EXPECT_EQ(buffer->bits[4], 5);
  // The backdrop role always comes as 24 bits.
  auto* backdrop = new HostImage();
  ASSERT_EQ(source.FillBackdropImage(backdrop), S_OK);
  EXPECT_EQ(backdrop->picture().bitsPerPixel, 24);
  EXPECT_EQ(backdrop->picture().pixels, (std::vector<uint8_t>{9, 9, 9}));
  // A sized image keeps its size and depth.
  auto* sized = new HostImage();
  sized->Assign(Picture(2, 1, 32));
  ASSERT_EQ(source.FillShapeImage(sized), S_OK);
  // The 2 x 1 image gets the first two pixels of the top row; each grey level is repeated in B, G
  // and R, and alpha is set to 255.
  EXPECT_EQ(sized->picture().pixels, (std::vector<uint8_t>{1, 1, 1, 255, 2, 2, 2, 255}));
  // Nothing for a role: E_FAIL.
  auto* none = new HostImage();
  EXPECT_EQ(source.FillRgbaImage(none), E_FAIL);
  // Each image starts with one reference, so reaching 0 here shows that the fills kept none,
  // including the one that failed.
  for (HostImage* i : {empty, backdrop, sized, none}) EXPECT_EQ(i->Release(), 0u);
}

TEST(RenderSource, TitleBoundsCoverTheNonZeroPlane) {
  Picture grey(5, 4, 8);
  // An all-zero plane gives an empty rectangle with right at 0.
  EXPECT_EQ(PlaneBounds(grey).right, 0);
  grey.Row(1)[2] = 1;
  grey.Row(2)[3] = 9;
  // The set pixels are (2, 1) and (3, 2). Right and bottom are exclusive, so they come out as 3 +
  // 1 = 4 and 2 + 1 = 3.
  PixelRect r = PlaneBounds(grey);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.right, 4);
  EXPECT_EQ(r.bottom, 3);
  // 32 bits: the alpha byte, whatever the colour bytes hold.
  Picture rgba(3, 1, 32);
  rgba.pixels = {255, 255, 255, 0, 0, 0, 0, 7, 255, 0, 0, 0};
  r = PlaneBounds(rgba);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 2);
}

TEST(HostProgress, InterruptSetsTheCancelFlagOnlyForCancellableProgress) {
  // The interrupt state is shared by the whole process, so it is cleared here and again at the end
  // to keep it from leaking between tests.
  ClearInterrupt();
  InstallInterruptHandler();
  HostContext context;
  IHostProgress* cancellable = nullptr;
  IHostProgress* fixed = nullptr;
  // The two progress objects differ just in the third argument, which decides whether an interrupt
  // reaches the caller's flag.
  ASSERT_EQ(context.CreateProgress(&cancellable, 3, 1, 0), S_OK);
  ASSERT_EQ(context.CreateProgress(&fixed, 3, 0, 0), S_OK);
  int32_t flag = 0;
  EXPECT_EQ(cancellable->Report(1, &flag), S_OK);
  EXPECT_EQ(flag, 0);
  // The handler must be installed by now, since SIGINT would otherwise end the test program. raise
  // returns after the handler has run, so the state can be checked at once.
  std::raise(SIGINT);
  EXPECT_TRUE(Interrupted());
  EXPECT_EQ(fixed->Report(2, &flag), S_OK);
  EXPECT_EQ(flag, 0);
  // A null flag pointer is accepted, and this call doesn't use up the interrupt: the next one
  // still sets the flag.
  EXPECT_EQ(cancellable->Report(2, nullptr), S_OK);
  EXPECT_EQ(cancellable->Report(2, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  ClearInterrupt();
  EXPECT_EQ(cancellable->Release(), 0u);
  EXPECT_EQ(fixed->Release(), 0u);
}

TEST(ErrorService, IsCreatedByClassIdentifierWhileRegisteredAndNamesTheFailure) {
  CoInitialize(nullptr);
  {
    // The registration lasts for this inner block, which closes before the second CoCreateInstance
    // and before CoUninitialize.
    ErrorServiceRegistration registration;
    ASSERT_EQ(registration.result(), S_OK);
    IErrorService* service = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ErrorService, nullptr, CLSCTX_INPROC_SERVER, IID_IErrorService,
                               reinterpret_cast<void**>(&service)),
              S_OK);
    char text[260];
    // Filled with non-zero bytes so that the service has to write the terminator itself; the
    // std::string built from text relies on it.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(service->GetMessageText(0, 1, text), S_OK);
    EXPECT_NE(std::string(text).find("memory"), std::string::npos);
    ASSERT_EQ(service->GetMessageText(1, DDERR_INVALIDSURFACETYPE, text), S_OK);
    EXPECT_NE(std::string(text).find("0x88760250"), std::string::npos);
    ErrorRecord record{nullptr, "Fire", 0, 0, 1, 3, 773, 1};
    // Capturing has to start before ReportRecord, which prints the record to stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(service->ReportRecord(&record), S_OK);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("line 773"), std::string::npos);
    EXPECT_EQ(service->Release(), 0u);
  }
  // With the registration gone, creating the same class must fail; which error comes back is left
  // open.
  IErrorService* gone = nullptr;
  EXPECT_NE(CoCreateInstance(CLSID_ErrorService, nullptr, CLSCTX_INPROC_SERVER, IID_IErrorService,
                             reinterpret_cast<void**>(&gone)),
            S_OK);
  CoUninitialize();
}

}  // namespace
}  // namespace lmx::host
