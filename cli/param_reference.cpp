#include "cli/param_reference.h"

#include <cstdio>
#include <cstring>

#include "cli/param_options.h"

namespace lmx::cli {

namespace {

struct Entry {
  const char* name;
  ParamFacts facts;
};

constexpr Entry kFacts[] = {
    {"seed", {0, 65535, 1, false, false, "", "Seed of the flame shapes"}},
    {"softEdge", {0, 10, 2, false, false, "", "Softening of the title's edge"}},
    {"burnInside", {0, 1, 0, false, true, "", "The whole title burns, not only its outline"}},
    {"strength", {10, 200, 50, true, false, "", "Intensity and reach of the fire"}},
    {"direction",
     {0, 359, 90, true, false, "degrees",
      "Where the flames go: 0 sends them to the right, 90 up, 180 left, 270 down"}},
    {"insideColor", {0, 0xFFFFFF, 0xFFFF00, true, false, "", "Colour of the flames' core"}},
    {"middleColor", {0, 0xFFFFFF, 0xFFB400, true, false, "", "Colour of the flames' middle"}},
    {"outsideColor", {0, 0xFFFFFF, 0xFF6400, true, false, "", "Colour of the flames' tips"}},
    {"rippleScale", {0, 10, 1, true, false, "", "Scale of the ripple displacement"}},
    {"waveLength", {10, 50, 17, true, false, "pixels", "Length of the ripple waves"}},
    {"amplitude", {10, 100, 60, true, false, "", "Waviness of the flames"}},
    {"opacity", {1, 100, 50, true, false, "percent", "Visibility of the flames"}},
};

std::string Colour(int32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb));
  return text;
}

}  // namespace

ParamFacts FactsOf(const host::ParamField& field) {
  for (const Entry& e : kFacts) {
    if (std::strcmp(e.name, field.name) == 0) return e.facts;
  }
  return ParamFacts{INT32_MIN, INT32_MAX, 0, false, false, "", ""};
}

std::string ParamReferenceText() {
  std::string out =
      "The effect's parameters. Give them to render or burn as --NAME VALUE or --param "
      "NAME=VALUE;\n"
      "the field names (insideColor, waveLength, ...) are accepted as well. Parameters marked\n"
      "\"keyed\" can change at a key frame (--key FRAME:NAME=VALUE); the others hold for the\n"
      "whole clip. render refuses values outside the ranges; burn passes any value to the "
      "effect.\n\n";
  for (const host::ParamField& field : host::ParamFields()) {
    const ParamFacts f = FactsOf(field);
    std::string line = "  --" + KebabName(field.name);
    if (KebabName(field.name) != field.name) line += std::string(" (") + field.name + ")";
    std::string range;
    if (field.kind == host::ParamKind::kColour) {
      range = "a colour, default " + Colour(f.defaultValue);
    } else if (f.isSwitch) {
      range = std::string("yes or no, default ") + (f.defaultValue ? "yes" : "no");
    } else {
      range = std::to_string(f.minimum) + " to " + std::to_string(f.maximum);
      if (*f.unit) range += std::string(" ") + f.unit;
      range += ", default " + std::to_string(f.defaultValue);
    }
    range += f.keyable ? ", keyed" : ", whole clip";
    out += line + "\n      " + f.summary + ".\n      " + range + "\n";
  }
  out += "\nColours: #RRGGBB, #RGB, RRGGBB or a name (red, orange, gold, ...).\n";
  return out;
}

}  // namespace lmx::cli
