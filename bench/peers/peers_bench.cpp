// Every stage and every entry point against its OpenCV equivalent, in the same binary and the
// same run, at 640 x 480, 1920 x 1080 and 3840 x 2160. Rows come in pairs, "ours" and "peer",
// named "<row>/<size>/ours" and "<row>/<size>/peer"; bench/peer_table.py prints the ratios.
// OpenCV runs on one thread; the effect uses LMXFIRE_THREADS like any host of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/main/bench_main.h"
#include "flame/flame_field.h"
#include "flame/random.h"
#include "flame/ripple.h"
#include "flame/ripple_internal.h"
#include "imaging/filters.h"
#include "imaging/parallel.h"
#include "imaging/mask_ops.h"
#include "module/renderer.h"
#include "platform/surface.h"
#include "render/composite.h"
#include "render/frame_position.h"
#include "render/palette.h"
#include "tests/render/default_params.h"
#include "tests/render/lent_surface.h"
#include "tests/support/test_host.h"

namespace {

using lmx::ImageBuffer;
using lmx::PixelRect;

struct Size {
  int32_t width;
  int32_t height;
  std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};

// A title: four thick letter-like frames with soft edges, scaled to the frame.
std::vector<uint8_t> TitleShape(Size size, PixelRect* bounds) {
  const int32_t W = size.width, H = size.height;
  std::vector<uint8_t> shape(static_cast<size_t>(W) * H, 0);
  *bounds = PixelRect{W, H, 0, 0};
  const double s = W / 1920.0;
  for (int glyph = 0; glyph < 4; ++glyph) {
    const int left = static_cast<int>((560 + glyph * 220) * s), top = static_cast<int>(H * 0.55);
    const int w = static_cast<int>(170 * s), h = static_cast<int>(240 * s);
    const int stroke = std::max(3, static_cast<int>(34 * s));
    for (int y = top; y < top + h; ++y) {
      for (int x = left; x < left + w; ++x) {
        const bool frame = x < left + stroke || x >= left + w - stroke || y < top + stroke ||
                           (glyph != 1 && std::abs(y - top - h / 2) < stroke / 2) ||
                           (glyph == 2 && y >= top + h - stroke);
        if (!frame) continue;
        const int edge = std::min({x - left, left + w - 1 - x, y - top, top + h - 1 - y, 3});
        shape[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(255 - 60 * (3 - edge));
        bounds->left = std::min(bounds->left, x);
        bounds->top = std::min(bounds->top, y);
        bounds->right = std::max(bounds->right, x + 1);
        bounds->bottom = std::max(bounds->bottom, y + 1);
      }
    }
  }
  return shape;
}

// A plane with the title, and some texture so that no stage sees only two values.
struct Plane {
  Size size;
  PixelRect bounds{};
  std::vector<uint8_t> bytes;
  explicit Plane(Size s) : size(s), bytes(TitleShape(s, &bounds)) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == 0 && i % 7 == 0) bytes[i] = static_cast<uint8_t>(i % 23);
    }
  }
  ImageBuffer View(uint8_t* bits) const {
    return ImageBuffer{0, 8, size.width, size.height, size.width, bits};
  }
  cv::Mat Mat() const {
    return cv::Mat(size.height, size.width, CV_8UC1, const_cast<uint8_t*>(bytes.data())).clone();
  }
};

using Body = std::function<void()>;

void Register(const std::string& row, Size size, const char* side, std::function<Body()> setup,
              benchmark::TimeUnit unit = benchmark::kMillisecond) {
  const std::string name = row + "/" + size.Name() + "/" + side;
  benchmark::RegisterBenchmark(name.c_str(), [setup](benchmark::State& state) {
    Body body = setup();
    for (auto _ : state) {
      body();
      benchmark::ClobberMemory();
    }
  })->Unit(unit);
}

// ---- stages ----

struct StageData {
  Plane plane;
  std::vector<uint8_t> a, b;
  cv::Mat ma, mb, mc, m16;
  explicit StageData(Size s)
      : plane(s), a(plane.bytes), b(plane.bytes.size()), ma(plane.Mat()), mb(ma.clone()) {
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    std::memcpy(mb.data, b.data(), b.size());
  }
  ImageBuffer A() { return plane.View(a.data()); }
  ImageBuffer B() { return plane.View(b.data()); }
};

void RegisterStages(Size size) {
  auto data = [size] { return std::make_shared<StageData>(size); };

  Register("floor memcpy", size, "ours", [=] {
    auto d = data();
    return [d] { std::memcpy(d->b.data(), d->a.data(), d->a.size()); };
  });
  Register("floor memcpy", size, "peer", [=] {
    auto d = data();
    return [d] { d->ma.copyTo(d->mb); };
  });

  Register("erode 5x5", size, "ours", [=] {
    auto d = data();
    return [d] {
      ImageBuffer s = d->A(), t = d->B();
      lmx::ErodeMask(&s, &t, 5, nullptr);
    };
  });
  Register("erode 5x5", size, "peer", [=] {
    auto d = data();
    return [d] {
      cv::erode(d->ma, d->mb, cv::getStructuringElement(cv::MORPH_RECT, {5, 5}), {-1, -1}, 1,
                cv::BORDER_CONSTANT, cv::Scalar(255));
    };
  });

  for (int r : {2, 3}) {
    const std::string row = "box blur r" + std::to_string(r);
    Register(row, size, "ours", [=] {
      auto d = data();
      return [d, r] {
        ImageBuffer s = d->A(), t = d->B();
        lmx::BoxBlurMask(&s, &t, r, nullptr);
      };
    });
    Register(row, size, "peer", [=] {
      auto d = data();
      return [d, r] {
        const int k = 2 * r + 1;
        cv::boxFilter(d->ma, d->m16, CV_16U, {k, k}, {-1, -1}, false, cv::BORDER_CONSTANT);
        d->m16.convertTo(d->mb, CV_8U, 1.0 / (k * k));
      };
    });
  }

  Register("threshold 248", size, "ours", [=] {
    auto d = data();
    return [d] {
      std::memcpy(d->b.data(), d->a.data(), d->a.size());
      ImageBuffer t = d->B();
      lmx::ThresholdMask(&t, 248, nullptr);
    };
  });
  Register("threshold 248", size, "peer", [=] {
    auto d = data();
    return [d] {
      cv::threshold(d->ma, d->mc, 247, 255, cv::THRESH_BINARY);
      cv::max(d->ma, d->mc, d->mb);
    };
  });

  Register("multiply masks", size, "ours", [=] {
    auto d = data();
    return [d] {
      ImageBuffer s = d->A(), t = d->B();
      lmx::CombineMasks(&s, &t, lmx::kCombineMultiply, nullptr);
    };
  });
  Register("multiply masks", size, "peer", [=] {
    auto d = data();
    return [d] {
      cv::multiply(d->ma, d->mb, d->m16, 1.0, CV_16U);
      d->m16.convertTo(d->mc, CV_8U, 1.0 / 255);
    };
  });

  Register("lookup", size, "ours", [=] {
    auto d = data();
    auto table = std::make_shared<lmx::OpacityTable>();
    lmx::BuildOpacityTable(60, table.get());
    return [d, table] {
      ImageBuffer t = d->B();
      lmx::RemapMask(&t, table->entries, nullptr);
    };
  });
  Register("lookup", size, "peer", [=] {
    auto d = data();
    auto table = std::make_shared<cv::Mat>(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) table->at<uint8_t>(i) = static_cast<uint8_t>(255 - i);
    return [d, table] { cv::LUT(d->mb, *table, d->mc); };
  });

  Register("stretch levels", size, "ours", [=] {
    auto d = data();
    return [d] {
      std::memcpy(d->b.data(), d->a.data(), d->a.size());
      ImageBuffer v = d->B(), m = d->A();
      lmx::StretchMaskLevels(&v, &m, 5, nullptr);
    };
  });
  Register("stretch levels", size, "peer", [=] {
    auto d = data();
    auto table = std::make_shared<cv::Mat>(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) table->at<uint8_t>(i) = static_cast<uint8_t>(i / 2 + 64);
    return [d, table] {
      double lo, hi;
      cv::minMaxLoc(d->ma, &lo, &hi, nullptr, nullptr, d->ma);
      cv::LUT(d->ma, *table, d->mc);
      d->mc.copyTo(d->mb, d->ma);
    };
  });

  for (int quality : {1, 3}) {
    const std::string row = quality == 1 ? "ripple nearest" : "ripple bilinear";
    Register(row, size, "ours", [=] {
      auto d = data();
      return [d, quality] {
        ImageBuffer s = d->A(), t = d->B();
        lmx::ApplyRipple(&s, &t, 17, 60, 1, 1, 90, quality, nullptr);
      };
    });
    Register(row, size, "peer", [=] {
      auto d = data();
      // The maps are the effect's own displacements, converted once to fixed point.
      auto maps = std::make_shared<std::pair<cv::Mat, cv::Mat>>();
      cv::Mat mx(size.height, size.width, CV_32F), my(size.height, size.width, CV_32F);
      std::vector<float> table(3 * 17 + 1);
      lmx::ripple_detail::FillWaveTable(table.data(), 17, 60, 1, 90);
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          const double u = std::abs(1.5 * 17 + x - 0.5 * y), v = std::abs(y - 0.5 * x);
          mx.at<float>(y, x) =
              static_cast<float>(x + lmx::ripple_detail::WaveLookup(table.data(), 51, v));
          my.at<float>(y, x) =
              static_cast<float>(y + lmx::ripple_detail::WaveLookup(table.data(), 51, u));
        }
      }
      cv::convertMaps(mx, my, maps->first, maps->second, CV_16SC2, quality == 1);
      return [d, maps, quality] {
        cv::remap(d->ma, d->mb, maps->first, maps->second,
                  quality == 1 ? cv::INTER_NEAREST : cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      };
    });
  }

  // No library has the flame sweeps or the blends; their peer is the copy of the plane.
  for (int direction : {90, 0, 45, 300}) {
    const std::string row = "flame field " + std::to_string(direction);
    Register(row, size, "ours", [=] {
      auto d = data();
      return [d, direction, size] {
        ImageBuffer s = d->A(), t = d->B();
        lmx::SeedRandom(2);
        const int32_t reach = static_cast<int32_t>(
            50 * static_cast<int64_t>(std::sqrt(double(size.width) * size.height)) / 200);
        lmx::GenerateFlameField(&s, &t, direction, reach, 25, nullptr);
      };
    });
    Register(row, size, "peer", [=] {
      auto d = data();
      return [d] { d->ma.copyTo(d->mb); };
    });
  }

  struct BlendData {
    StageData stage;
    std::vector<uint8_t> keep, field, image;
    lmx::FlamePalette palette;
    lmx::OpacityTable opacity;
    MemorySurface* surface = nullptr;
    cv::Mat mimage, mcopy;
    BlendData(Size s, int kind) : stage(s) {
      keep = stage.a;
      field = stage.b;
      for (size_t i = 0; i < field.size(); ++i) field[i] = i % 3 == 0 ? 0 : field[i];
      lmx::BuildFlamePalette({0, 255, 255}, {0, 180, 255}, {0, 100, 255}, &palette);
      lmx::BuildOpacityTable(60, &opacity);
      const int bpp = kind == 1 ? 3 : 4;
      image.assign(static_cast<size_t>(s.width) * s.height * bpp, 77);
      mimage = cv::Mat(s.height, s.width, bpp == 3 ? CV_8UC3 : CV_8UC4, image.data());
      CreateMemorySurface(
          kind == 4 ? MemorySurfaceFormat::R5G6B5() : MemorySurfaceFormat::X8R8G8B8(), s.width,
          s.height, 0, &surface);
    }
    ~BlendData() { surface->Release(); }
  };
  const char* blends[] = {"blend image32",  "blend image24",    "blend rgba",
                          "blend coverage", "blend surface565", "blend surface32"};
  for (int kind = 0; kind < 6; ++kind) {
    Register(blends[kind], size, "ours", [=] {
      auto d = std::make_shared<BlendData>(size, kind);
      return [d, kind, size] {
        ImageBuffer k = d->stage.plane.View(d->keep.data());
        ImageBuffer f = d->stage.plane.View(d->field.data());
        const PixelRect r{0, 0, size.width, size.height};
        if (kind <= 1) {
          ImageBuffer t{0,
                        kind == 1 ? 24 : 32,
                        size.width,
                        size.height,
                        size.width * (kind == 1 ? 3 : 4),
                        d->image.data()};
          lmx::CompositeFlamesToImage(&k, &f, &r, &d->palette, &d->opacity, &t, nullptr);
        } else if (kind == 2) {
          ImageBuffer t{0, 32, size.width, size.height, size.width * 4, d->image.data()};
          lmx::CompositeFlamesRgba(&k, &f, &k, &t, &r, &d->palette, &d->opacity, nullptr);
        } else if (kind == 3) {
          lmx::CompositeFlameCoverage(&k, &f, &k, nullptr);
        } else {
          lmx::CompositeFlamesToSurface(&k, &f, &r, &d->palette, &d->opacity, d->surface, nullptr);
        }
      };
    });
    Register(blends[kind], size, "peer", [=] {
      auto d = std::make_shared<BlendData>(size, kind);
      return [d] { d->mimage.copyTo(d->mcopy); };
    });
  }
}

// ---- whole frames through the render object ----

struct Scene {
  Size size;
  PixelRect bounds{};
  std::vector<uint8_t> shape;
  std::vector<uint8_t> pictures[5];  // by bytes per pixel
  lmx::testing::TestHost host;
  lmx::CFireRenderer* renderer = new lmx::CFireRenderer;
  MemorySurface* surface = nullptr;
  // The picture burned into, kept across frames as a host keeps its output picture: the
  // first fill allocates it, later fills paint over it.
  lmx::testing::FakeHostImage target{&host.recorder, "target"};

  explicit Scene(Size s) : size(s), shape(TitleShape(s, &bounds)) {
    // Colour bytes a gradient, the plane byte the title; painted by row copies so that the
    // host's own work stays small next to the effect's.
    for (int bpp : {1, 3, 4}) {
      std::vector<uint8_t>& p = pictures[bpp];
      p.resize(static_cast<size_t>(s.width) * s.height * bpp);
      for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
          uint8_t* q = p.data() + (static_cast<size_t>(y) * s.width + x) * bpp;
          const uint8_t t = shape[static_cast<size_t>(y) * s.width + x];
          if (bpp == 1) {
            q[0] = t;
            continue;
          }
          q[0] = static_cast<uint8_t>(x >> 3);
          q[1] = static_cast<uint8_t>(y >> 2);
          q[2] = t;
          if (bpp == 4) q[3] = t;
        }
      }
    }
    // The rows are shared among the effect's threads, which are idle while it waits for a
    // fill: a host with its own threads would do the same.
    auto paint = [this](const ImageBuffer& image) {
      const int32_t bpp = image.bitsPerPixel / 8;
      const size_t rowBytes = static_cast<size_t>(image.width) * bpp;
      lmx::ParallelRows(image.height, [&](int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y) {
          std::memcpy(image.bits + static_cast<ptrdiff_t>(y) * image.stride,
                      pictures[bpp].data() + y * rowBytes, rowBytes);
        }
      });
    };
    host.source.shape = {8, s.width, s.height, paint};
    host.source.color = {24, s.width, s.height, paint};
    host.source.rgba = {32, s.width, s.height, paint};
    host.source.backdrop = {24, s.width, s.height, paint};
    host.source.titleRect = bounds;
    host.clip.frame.width = s.width;
    host.clip.frame.height = s.height;
    host.clip.currentFrame = 5;
    host.clip.frameCount = 20;
    CreateMemorySurface(MemorySurfaceFormat::X8R8G8B8(), s.width, s.height, 0, &surface);
    host.source.paintSurface = [this](IDirectDrawSurface*) {
      lmx::ParallelCopy(surface->Pixels(), pictures[4].data(),
                        std::min<size_t>(surface->ByteSize(), pictures[4].size()));
    };
    host.context.recycleImages = true;
    host.Attach(renderer);
  }
  ~Scene() {
    surface->Release();
    renderer->Release();
  }
  PixelRect BurnRect() {
    PixelRect r{};
    renderer->GetBurnRect(&r);
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, size.width);
    r.bottom = std::min(r.bottom, size.height);
    return r;
  }
};

// The same arithmetic done by OpenCV on the same rectangle: erode, threshold and max, two box
// blurs with division, multiply and divide, a bilinear remap and the lookups of the blend.
struct PeerChain {
  cv::Mat shape, work, flame, keep, m16, mapA, mapB, opacityTable, paletteTable, colour, target;
  explicit PeerChain(Scene& scene) {
    const PixelRect r = scene.BurnRect();
    const cv::Rect roi(r.left, r.top, r.right - r.left, r.bottom - r.top);
    cv::Mat full(scene.size.height, scene.size.width, CV_8U, scene.shape.data());
    shape = full(roi).clone();
    cv::Mat mx(roi.height, roi.width, CV_32F), my(roi.height, roi.width, CV_32F);
    for (int y = 0; y < roi.height; ++y) {
      for (int x = 0; x < roi.width; ++x) {
        mx.at<float>(y, x) = static_cast<float>(x + 1.7 * std::sin(y * 0.37));
        my.at<float>(y, x) = static_cast<float>(y + 1.3 * std::sin(x * 0.21));
      }
    }
    cv::convertMaps(mx, my, mapA, mapB, CV_16SC2);
    opacityTable = cv::Mat(1, 256, CV_8U);
    paletteTable = cv::Mat(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
      opacityTable.at<uint8_t>(i) = static_cast<uint8_t>(i * 3 / 5);
      paletteTable.at<cv::Vec3b>(i) = cv::Vec3b(0, static_cast<uint8_t>(i), 255);
    }
    target = cv::Mat(roi.height, roi.width, CV_8UC3, cv::Scalar(40, 80, 120));
  }
  void Run() {
    cv::boxFilter(shape, m16, CV_16U, {7, 7}, {-1, -1}, false, cv::BORDER_CONSTANT);
    m16.convertTo(work, CV_8U, 1.0 / 49);
    cv::remap(work, flame, mapA, mapB, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::erode(shape, keep, cv::getStructuringElement(cv::MORPH_RECT, {5, 5}), {-1, -1}, 1,
              cv::BORDER_CONSTANT, cv::Scalar(255));
    cv::threshold(keep, work, 247, 255, cv::THRESH_BINARY);
    cv::max(keep, work, keep);
    cv::boxFilter(keep, m16, CV_16U, {5, 5}, {-1, -1}, false, cv::BORDER_CONSTANT);
    m16.convertTo(keep, CV_8U, 1.0 / 25);
    cv::multiply(flame, keep, m16, 1.0, CV_16U);
    m16.convertTo(keep, CV_8U, 1.0 / 255);
    cv::LUT(flame, opacityTable, work);
    cv::Mat flame3;
    cv::cvtColor(flame, flame3, cv::COLOR_GRAY2BGR);
    cv::LUT(flame3, paletteTable, colour);
    cv::Mat w3;
    cv::cvtColor(work, w3, cv::COLOR_GRAY2BGR);
    cv::multiply(colour, w3, colour, 1.0 / 255);
    cv::add(target, colour, target);
  }
};

void RegisterFrames(Size size) {
  using Burn = HRESULT (*)(Scene&);
  struct Entry {
    const char* row;
    Burn burn;
  };
  static const Entry entries[] = {
      {"frame BurnColorImage",
       [](Scene& s) {
         return s.renderer->BurnColorImage(&s.target);
       }},
      {"frame BurnSurface", [](Scene& s) { return s.renderer->BurnSurface(s.surface); }},
      {"frame BurnShapeImage",
       [](Scene& s) {
         return s.renderer->BurnShapeImage(&s.target);
       }},
      {"frame BurnRgbaImage",
       [](Scene& s) {
         return s.renderer->BurnRgbaImage(&s.target);
       }},
  };
  for (const Entry& entry : entries) {
    Register(entry.row, size, "ours", [=] {
      auto scene = std::make_shared<Scene>(size);
      return [scene, burn = entry.burn] {
        HRESULT hr = burn(*scene);
        scene->host.recorder.Clear();
        benchmark::DoNotOptimize(hr);
      };
    });
    Register(entry.row, size, "peer", [=] {
      auto scene = std::make_shared<Scene>(size);
      auto chain = std::make_shared<PeerChain>(*scene);
      return [scene, chain] { chain->Run(); };
    });
  }
  // The colour burn's pipeline alone on the same rectangle: the effect's own work on a frame,
  // without the host's fills (the target and the shape picture painted) that the entry point
  // rows include.
  Register("frame pipeline color", size, "ours", [=] {
    auto scene = std::make_shared<Scene>(size);
    auto target = std::make_shared<std::vector<uint8_t>>(scene->pictures[3]);
    return [scene, target, size] {
      static lmx::testing::DefaultParams params;
      const lmx::FireParamRefs refs = params.refs();
      const ImageBuffer shape{0, 8, size.width, size.height, size.width, scene->pictures[1].data()};
      const ImageBuffer colour{0, 24, size.width, size.height, size.width * 3, target->data()};
      const PixelRect rect = scene->BurnRect();
      benchmark::DoNotOptimize(lmx::RenderColorImageBurn(
          &shape, &rect, &refs, 3, lmx::FramePosition{5, 20}, &colour, nullptr));
    };
  });
  Register("frame pipeline color", size, "peer", [=] {
    auto scene = std::make_shared<Scene>(size);
    auto chain = std::make_shared<PeerChain>(*scene);
    return [scene, chain] { chain->Run(); };
  });
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  for (const Size& size : kSizes) {
    RegisterStages(size);
    RegisterFrames(size);
  }
  return lmx::bench::RunBenchmarks(argc, argv);
}
