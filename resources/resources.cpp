#include "resources/resources.h"

namespace lmx {

const StringResource kModuleStrings[] = {
    {IDS_EFFECT_NAME, "Fire"},
    {IDS_NO_ERROR_SERVICE, "Unable to load the DLL. Cannot display plug-in error message."},
    {5001, "Set the intensity of the fire effect (10 to 200)\nFire Strength (K)"},
    {5002, "Set the intensity of the fire effect (10 to 200)\nFire Strength (K)"},
    {5003, "Set waviness of the fire flames (10 to 100)\nRipple Amplitude (K)"},
    {5004, "Set waviness of the fire flames (10 to 100)\nRipple Amplitude (K)"},
    {5005, "Set the angle from where the fire is being blown from (0 to 359)\nFlame Direction (K)"},
    {5006, "Set the angle from where the fire is being blown from (0 to 359)\nFlame Direction (K)"},
    {5007, "Set the edge blending to apply (0 to 10)\nSoft Edge (G)"},
    {5008, "Set the edge blending to apply (0 to 10)\nSoft Edge (G)"},
    {5009, "Set the length of the waves (10 to 50)\nRipple Wave Length (K)"},
    {5010, "Set the length of the waves (10 to 50)\nRipple Wave Length (K)"},
    {5011, "Set the color for the inner part of the flame\nInside Color (K)"},
    {5012, "Set the color for the middle part of the flame\nMiddle Color (K)"},
    {5013, "Set the color for the outer part of the flame\nOutside Color (K)"},
    {5014, "Select to make the entire title appear burning\nBurn Inside (G)"},
    {5015, "Set the visibility of the fire flames (1 to 100)\nOpacity (K)"},
    {5016, "Set the visibility of the fire flames (1 to 100)\nOpacity (K)"},
};
const size_t kModuleStringCount = sizeof kModuleStrings / sizeof kModuleStrings[0];

namespace {

using namespace styles;

constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL;
constexpr DWORD kSpin =
    WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS;
constexpr DWORD kSwatch = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
constexpr DWORD kCheck = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_MULTILINE | BS_AUTOCHECKBOX;
constexpr const char* kSpinClass = "msctls_updown32";

const DialogItemTemplate kPanelItems[] = {
    {5101, "STATIC", "Strength:", 3, 0, 32, 8, kLabel},
    {5001, "EDIT", "", 3, 8, 32, 12, kEdit},
    {5002, kSpinClass, "Spin1", 30, 8, 10, 12, kSpin},
    {5102, "STATIC", "Amplitude:", 38, 0, 34, 8, kLabel},
    {5003, "EDIT", "", 38, 8, 32, 12, kEdit},
    {5004, kSpinClass, "Spin1", 60, 8, 10, 12, kSpin},
    {5103, "STATIC", "Direction:", 73, 0, 32, 8, kLabel},
    {5005, "EDIT", "", 73, 8, 32, 12, kEdit},
    {5006, kSpinClass, "Spin1", 100, 8, 10, 12, kSpin},
    {5104, "STATIC", "Soft Edge:", 108, 0, 34, 8, kLabel},
    {5007, "EDIT", "", 108, 8, 32, 12, kEdit},
    {5008, kSpinClass, "Spin1", 130, 8, 12, 12, kSpin},
    {5105, "STATIC", "Length:", 143, 0, 32, 8, kLabel},
    {5009, "EDIT", "", 143, 8, 32, 12, kEdit},
    {5010, kSpinClass, "Spin1", 160, 8, 10, 12, kSpin},
    {5106, "STATIC", "Opacity:", 178, 0, 32, 8, kLabel},
    {5015, "EDIT", "", 178, 8, 32, 12, kEdit},
    {5016, kSpinClass, "Spin1", 200, 8, 10, 12, kSpin},
    {5107, "STATIC", "Flame Colors", 213, 0, 42, 8, kLabel},
    {5011, "BUTTON", "", 213, 8, 12, 12, kSwatch},
    {5012, "BUTTON", "", 228, 8, 12, 12, kSwatch},
    {5013, "BUTTON", "", 243, 8, 12, 12, kSwatch},
    {5014, "BUTTON", "Burn Inside", 258, 3, 35, 18, kCheck},
};

const DialogTemplate kPanelTemplate = {
    IDD_FIRE_PANEL,
    1033,
    WS_CHILD | WS_VISIBLE | DS_CONTROL | DS_SETFOREGROUND | DS_SETFONT,
    305,
    24,
    "",
    "MS Sans Serif",
    8,
    kPanelItems,
    sizeof kPanelItems / sizeof kPanelItems[0],
};

const VersionString kVersionStrings[] = {
    {"FileDescription", "LMXFIRE Module"}, {"FileVersion", "2, 5, 0, 0"},
    {"InternalName", "LMXFIRE"},           {"OriginalFilename", "LMXFIRE.DLL"},
    {"ProductVersion", "2, 5, 0, 0"},
};

const VersionInfo kVersion = {
    {1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL,         VOS__WINDOWS32,
    1033,         1200,         kVersionStrings, sizeof kVersionStrings / sizeof kVersionStrings[0],
};

}  // namespace

const DialogTemplate* FindDialogTemplate(UINT id) {
  return id == IDD_FIRE_PANEL ? &kPanelTemplate : nullptr;
}

const VersionInfo& ModuleVersionInfo() { return kVersion; }

}  // namespace lmx
