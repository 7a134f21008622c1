// The command line of lmxfire: commands, options and their checks. Parsing never touches
// files; every error is one line for standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/image_buffer.h"
#include "cli/value_syntax.h"
#include "host/burn_target.h"
#include "host/param_fields.h"
#include "host/progress_display.h"
#include "host/title_renderer.h"

namespace lmx::cli {

using Target = host::BurnTarget;
inline bool ParseTarget(const std::string& name, Target* target) {
  return host::ParseBurnTarget(name, target);
}
inline const char* TargetName(Target target) { return host::BurnTargetName(target); }
inline bool IsSurface(Target t) { return host::IsSurfaceTarget(t); }
// Every target's name, in the enumeration's order.
std::vector<std::string> TargetNames();

struct KeyFrame {
  int32_t frame = 0;
  std::vector<host::ParamValue> values;  // key-record fields only
};

// render --slurm: the frames spread over a Slurm cluster's job array.
struct ClusterOptions {
  bool slurm = false;
  int32_t chunks = 0;       // 0: as many as fit, at most 8
  int32_t chunkFrames = 0;  // frames a chunk instead, when set
  std::string partition;
  std::vector<std::string> sbatch;  // further arguments of sbatch, each one word
  bool wait = false;
  bool requeue = false;
  bool clean = false;  // removes the output's run directory instead of rendering
};

// How a background picture of another size than the frame is placed.
enum class Fit {
  kFill,    // scaled to cover the frame, keeping its aspect ratio; the overflow cut off
  kFit,     // scaled to lie inside the frame, keeping its aspect ratio, on the background colour
  kCenter,  // at its own size in the middle, on the background colour
};

struct RenderOptions {
  std::string output;
  host::TitleText title;
  std::string titleImage;                       // a PNG used as the title instead of the text
  uint8_t titleColour[3] = {0xFF, 0xFF, 0xFF};  // blue, green, red
  uint8_t background[3] = {0x00, 0x00, 0x00};
  std::string backgroundImage;
  Fit fit = Fit::kFill;  // of the background image
  int32_t width = 640;
  int32_t height = 480;
  int32_t frames = 48;
  Target target = Target::kColor;
  int32_t depth = 24;  // colour target: 24 or 32 bits
  int32_t quality = 3;
  std::vector<host::ParamValue> params;
  std::vector<KeyFrame> keys;
  int32_t first = 0;
  int32_t last = -1;          // inclusive; -1 = the clip's last frame
  int32_t jobs = 0;           // worker processes; 0: one a core
  uint64_t workerMemory = 0;  // each worker's share of the memory limit, once planned
  int32_t renderCores = 0;    // the cores the frames are rendered on, once planned; 0: all
  bool renderApart = false;   // in worker processes even with one: the parent encodes
  FrameRate fps;              // exact: 30000/1001 stays 30000/1001
  host::ProgressMode progress = host::ProgressMode::kAuto;
  bool overwrite = false;       // -y: read-only outputs are replaced too
  bool neverOverwrite = false;  // -n: an output that exists is never replaced
  bool verbose = false;         // -v: what is used (module, font) and what is made
  bool transparent = false;     // --background transparent: the title on nothing, with alpha
  std::string codec;            // video encoder; empty: the container's
  int32_t crf = -1;             // the encoder's constant quality; -1: its default
  int64_t bitrate = 0;          // bits per second; 0: the encoder's default
  ClusterOptions cluster;
};

struct BurnOptions {
  Target target = Target::kColor;
  std::string shape;
  std::string image;
  std::string backdrop;
  bool hasRect = false;
  PixelRect rect{};
  int32_t frame = 0;
  int32_t frames = 0;
  int32_t quality = 3;
  std::vector<host::ParamValue> params;
  std::string output;
  bool overwrite = false;
  bool neverOverwrite = false;
};

// `lmxfire panel`: a picture of the effect's own parameter panel.
struct PanelOptions {
  std::vector<host::ParamValue> params;
  int32_t scale = 1;  // whole pixels per panel pixel
  std::string output;
};

enum class Command {
  kHelp,
  kVersion,
  kRender,
  kBurn,
  kRegister,
  kUnregister,
  kList,
  kParams,
  kPanel,
  kPreview,
  kFarmTask,  // farm-task DIR INDEX: one chunk of a render on a cluster (run by its jobs)
  kFarmJoin,  // farm-join DIR: checks and assembles it
};

// What one argument of the command line is to a render spread over a cluster.
enum class ArgKind : uint8_t {
  kDefining,    // decides the frames
  kRunOnly,     // only says where and how fast the render runs: -j, progress, the farm's own
  kPath,        // the value of an option that names a file
  kInlinePath,  // "--option=PATH"
};

struct CommandLine {
  Command command = Command::kHelp;
  // With kHelp: the command whose help is asked for; kHelp itself for the overview.
  Command helpFor = Command::kHelp;
  bool helpColours = false;  // help colours: the colour syntax and names
  std::string module;        // --module PATH: the effect's module file
  RenderOptions render;
  BurnOptions burn;
  PanelOptions panel;
  std::vector<std::string> args;  // as given, for the jobs of a render on a cluster
  std::vector<ArgKind> argKinds;  // one per argument, as the parser read it
  std::string farmDirectory;
  int32_t farmIndex = 0;
  std::string farmDigest;  // of the run's description, as the submitting command wrote it
};

// False with a one-line message for a usage error.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* line, std::string* error);

// The commands users type, in the order of the overview's table.
std::vector<std::string> CommandNames();
bool CommandByName(const std::string& name, Command* command);
// The long options the parser takes for `command`, besides the parameters' own (--strength,
// from the parameter table): for "did you mean", the manual page and the completions.
std::vector<std::string> CommandOptionNames(Command command);

// The overview (kHelp) or one command's help; lines fit 80 columns.
std::string HelpText(Command command);
// `text` after `lead`, its words on lines of at most 80 columns continuing under its start.
std::string HangingText(const std::string& lead, const std::string& text);

}  // namespace lmx::cli
