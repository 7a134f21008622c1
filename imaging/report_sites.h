// Every place where the effect reports a failure, as the pair the host's error service shows
// its user: the reporting module and the site within it. Users and support quote these pairs,
// so they never change.
#pragma once

#include <cstdint>

#include "imaging/report.h"

namespace lmx {

struct ReportSite {
  int32_t source;
  int32_t line;
};

namespace site {

// Image filters: the box blur's ring of lines, its table of line pointers and its column
// sums; the erosion's scratch for 8-bit and for 32-bit planes.
constexpr ReportSite kBlurLineRing{kSourceImaging, 451};
constexpr ReportSite kBlurLineTable{kSourceImaging, 457};
constexpr ReportSite kBlurColumnSums{kSourceImaging, 469};
constexpr ReportSite kErodeScratch8{kSourceImaging, 1094};
constexpr ReportSite kErodeScratch32{kSourceImaging, 1152};

// Noise: the permutation and the gradient tables.
constexpr ReportSite kNoisePermutation{kSourceNoise, 160};
constexpr ReportSite kNoiseGradients{kSourceNoise, 165};

// Pipelines: the work, shape and flame planes of each pipeline.
struct PlaneSites {
  ReportSite work;
  ReportSite shape;
  ReportSite flame;
};
constexpr PlaneSites kSurfacePlanes{
    {kSourcePipelines, 773}, {kSourcePipelines, 780}, {kSourcePipelines, 800}};
constexpr PlaneSites kColorPlanes{
    {kSourcePipelines, 1085}, {kSourcePipelines, 1093}, {kSourcePipelines, 1111}};
constexpr PlaneSites kShapePlanes{
    {kSourcePipelines, 1233}, {kSourcePipelines, 1241}, {kSourcePipelines, 1259}};
constexpr PlaneSites kRgbaPlanes{
    {kSourcePipelines, 927}, {kSourcePipelines, 935}, {kSourcePipelines, 953}};

// Pipelines: getting at a surface's pixels for the blend and for the brightness scan, by the
// step that failed (reading the description, a pixel format that cannot be handled, the lock).
struct SurfaceSites {
  ReportSite describe;
  ReportSite type;
  ReportSite lock;
};
constexpr SurfaceSites kSurfaceBlend{
    {kSourcePipelines, 1491}, {kSourcePipelines, 1497}, {kSourcePipelines, 1504}};
constexpr SurfaceSites kSurfaceScan{
    {kSourcePipelines, 1815}, {kSourcePipelines, 1821}, {kSourcePipelines, 1828}};

// The effect object: its render object.
constexpr ReportSite kRendererAllocation{kSourceEffect, 35};

// Ripple: the wave table.
constexpr ReportSite kRippleTable{kSourceRipple, 54};

// Flame field: the two column buffers of the vertical sweeps; the stroke block and the
// visited mask of the oblique sweep.
constexpr ReportSite kFlameSourceColumn{kSourceFlameField, 112};
constexpr ReportSite kFlameBuiltColumn{kSourceFlameField, 116};
constexpr ReportSite kFlameStrokeBlock{kSourceFlameField, 574};
constexpr ReportSite kFlameVisitedMask{kSourceFlameField, 583};

}  // namespace site

inline void ReportOutOfMemory(const ReportSite& at) { ReportOutOfMemory(at.source, at.line); }

}  // namespace lmx
