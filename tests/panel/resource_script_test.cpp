// The Windows resource script against the tables the module is built from: the parameter
// table (each panel control, its tooltip and the range the tooltip states) and the module's
// own string table and dialog template.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "abi/param_table.h"
#include "panel/fire_panel.h"
#include "resources/resources.h"

namespace lmx {
namespace {

struct ScriptControl {
  std::string text, windowClass;
  int x = 0, y = 0, cx = 0, cy = 0;
};

struct Script {
  std::map<int, std::string> strings;  // escapes as the compiler reads them
  std::map<int, ScriptControl> controls;
  std::vector<int> order;
};

std::string Unquoted(std::istream& in) {
  in >> std::ws;
  std::string out;
  if (in.get() != '"') return out;
  for (int c; (c = in.get()) != EOF && c != '"';) {
    if (c == '\\') {
      c = in.get();
      out += c == 'n' ? '\n' : static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Script ReadScript() {
  std::ifstream file(LMX_RESOURCE_SCRIPT);
  EXPECT_TRUE(file) << LMX_RESOURCE_SCRIPT;
  Script script;
  bool inStrings = false;
  for (std::string line; std::getline(file, line);) {
    if (line == "STRINGTABLE") inStrings = true;
    if (line == "END") inStrings = false;
    std::istringstream in(line);
    if (inStrings && line.rfind("  ", 0) == 0) {
      int id;
      if (in >> id) script.strings[id] = Unquoted(in);
    } else if (line.rfind("  CONTROL ", 0) == 0) {
      in.ignore(10);
      ScriptControl c;
      c.text = Unquoted(in);
      char comma;
      int id;
      in >> comma >> id >> comma;
      c.windowClass = Unquoted(in);
      std::string style;
      std::getline(in >> comma, style, ',');
      in >> c.x >> comma >> c.y >> comma >> c.cx >> comma >> c.cy;
      script.controls[id] = c;
      script.order.push_back(id);
    }
  }
  return script;
}

TEST(ResourceScript, HoldsTheModulesStringsAndDialogAsItsTablesDo) {
  const Script script = ReadScript();
  ASSERT_EQ(script.strings.size(), kModuleStringCount);
  for (size_t i = 0; i < kModuleStringCount; ++i) {
    const auto found = script.strings.find(static_cast<int>(kModuleStrings[i].id));
    ASSERT_NE(found, script.strings.end()) << kModuleStrings[i].id;
    EXPECT_EQ(found->second, kModuleStrings[i].text) << kModuleStrings[i].id;
  }
  const DialogTemplate* dialog = FindDialogTemplate(IDD_FIRE_PANEL);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(script.order.size(), dialog->itemCount);
  for (size_t i = 0; i < dialog->itemCount; ++i) {
    const DialogItemTemplate& item = dialog->items[i];
    ASSERT_EQ(script.order[i], item.id) << i;  // the creation order is the tab order
    const ScriptControl& c = script.controls.at(item.id);
    EXPECT_EQ(c.text, item.text) << item.id;
    EXPECT_EQ(c.windowClass, item.windowClass) << item.id;
    EXPECT_EQ(c.x, item.x) << item.id;
    EXPECT_EQ(c.y, item.y) << item.id;
    EXPECT_EQ(c.cx, item.cx) << item.id;
    EXPECT_EQ(c.cy, item.cy) << item.id;
  }
}

// Every parameter the panel shows has its control and its tooltip in the script; a field
// that is typed into states the table's range, and its spin shares the tooltip. The panel's
// fields are the table's typed parameters.
TEST(ResourceScript, EveryPanelParameterHasItsControlAndTheTablesRange) {
  const Script script = ReadScript();
  int typed = 0;
  for (const ParamInfo& p : kParamTable) {
    if (p.controlId == 0) continue;
    ASSERT_TRUE(script.controls.count(p.controlId)) << p.name;
    ASSERT_TRUE(script.strings.count(p.tooltipId)) << p.name;
    const ScriptControl& control = script.controls.at(p.controlId);
    const std::string& tooltip = script.strings.at(p.tooltipId);
    if (control.windowClass != "EDIT") continue;
    ++typed;
    std::string range = "(";  // built up: gcc 12 misreads a chain of + from a literal
    range += std::to_string(p.min);
    range += " to ";
    range += std::to_string(p.max);
    range += ")";
    EXPECT_NE(tooltip.find(range), std::string::npos) << p.name << ": " << tooltip;
    // The spin beside it.
    ASSERT_TRUE(script.controls.count(p.controlId + 1)) << p.name;
    EXPECT_EQ(script.controls.at(p.controlId + 1).windowClass, "msctls_updown32") << p.name;
    EXPECT_EQ(script.strings.at(p.controlId + 1), tooltip) << p.name;
  }
  EXPECT_EQ(typed, CFirePanel::kFieldCount);
}

// The table's rows are the panel's order: the parameters the panel shows come first, in the
// order the script (and so the template, checked above) creates their controls.
TEST(ResourceScript, TheTableListsParametersInThePanelsOrder) {
  const Script script = ReadScript();
  std::vector<int> shown;
  for (int id : script.order) {
    for (const ParamInfo& p : kParamTable) {
      if (p.controlId == id) shown.push_back(id);
    }
  }
  std::vector<int> rows;
  bool hiddenSeen = false;
  for (const ParamInfo& p : kParamTable) {
    if (p.controlId == 0) {
      hiddenSeen = true;
      continue;
    }
    EXPECT_FALSE(hiddenSeen) << p.name << " comes after a parameter the panel does not show";
    rows.push_back(p.controlId);
  }
  EXPECT_EQ(rows, shown);
}

}  // namespace
}  // namespace lmx
