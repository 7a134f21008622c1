/*
 * Burns one frame through a host session and hands it back in the caller's byte order, as the
 * expected picture for a test. The input is swapped to the effect's order, placed in the session's
 * source as an alpha title or as a colour picture with a shape, burnt, then swapped back. Separate
 * integer arithmetic maps a clip frame to a frame of the repeating cycle.
 */
#include "tests/adapters/frei0r_reference.h"

#include <gtest/gtest.h>

#include "host/effect_client.h"
#include "host/session.h"

namespace lmx::frei0r_test {

namespace {

// frei0r's R, G, B, A and the effect's B, G, R, A differ by a swap of bytes 0 and 2.
void SwapRedBlue(const uint8_t* in, uint8_t* out, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
    const uint8_t r = in[0], b = in[2];
    out[0] = b;
    out[1] = in[1];
    out[2] = r;
    out[3] = in[3];
  }
}

}  // namespace

std::vector<uint8_t> ReferenceBurn(const uint8_t* rgba, int32_t width, int32_t height,
                                   const Reference& r) {
  const size_t pixels = static_cast<size_t>(width) * height;
  host::Picture bgra(width, height, 32);
  SwapRedBlue(rgba, bgra.pixels.data(), pixels);
  host::HostSession session;
  host::ClipSetup setup;
  setup.width = width;
  setup.height = height;
  setup.frameCount = r.frameCount;
  EXPECT_EQ(session.Open(CLSID_LmxFire, setup), S_OK);
  std::vector<host::ParamValue> values;
  bool burnInside = false;
  for (const std::string& text : r.params) {
    host::ParamValue v;
    std::string error;
    EXPECT_TRUE(host::ParseParamAssignment(text, &v, &error)) << error;
    // Remembered because the alpha case below then supplies a backdrop as well.
    if (v.field && std::string(v.field->name) == "burnInside") burnInside = v.integer != 0;
    values.push_back(v);
  }
  EXPECT_EQ(session.SetParams(values, -1), S_OK);
  host::RenderSource& source = session.source();
  host::Picture out;
  if (r.alphaShape) {
    source.rgba = bgra;
    source.titleRect = host::PlaneBounds(bgra);
    if (burnInside) source.backdrop = host::ConvertPicture(bgra, 24);
    EXPECT_EQ(session.Burn(host::BurnTarget::kRgba, r.frame, &out), S_OK);
  } else {
    source.colour = bgra;
    source.shape = host::ConvertPicture(bgra, 8);
    source.titleRect = host::PlaneBounds(source.shape);
    EXPECT_EQ(session.Burn(host::BurnTarget::kColor, r.frame, &out), S_OK);
  }
  std::vector<uint8_t> result(pixels * 4);
  // SwapRedBlue reads four bytes for each pixel, so an output of another size must not reach it;
  // the caller gets a zero-filled frame and a recorded failure.
  if (out.pixels.size() != result.size()) {
    ADD_FAILURE() << "the reference burn gave no frame";
    return result;
  }
  SwapRedBlue(out.pixels.data(), result.data(), pixels);
  return result;
}

int32_t CycleFrameOf(int64_t frame, int64_t rateNum, int64_t rateDen, int64_t cycleSeconds,
                     int64_t frameCount) {
  // frame / rate seconds, over cycleSeconds, times frameCount frames.
  const int64_t numerator = frame * rateDen * frameCount;
  const int64_t denominator = rateNum * cycleSeconds;
  int64_t position = numerator / denominator;
  // Division truncates towards zero, so a negative inexact quotient goes down one to the floor.
  // Frame -1 at 25/1 with 48 frames in 4 seconds gives -48/100, hence 0, then -1, and 47 after the
  // wrap below.
  if (numerator % denominator != 0 && numerator < 0) --position;
  return static_cast<int32_t>(((position % frameCount) + frameCount) % frameCount);
}

}  // namespace lmx::frei0r_test
