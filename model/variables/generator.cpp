// Items the description generator adds: refresh timing, interface version and header status.
#include "model/variables/variables.h"

namespace dd {

namespace {

// header_status: read and write after a failed communication; otherwise the one handling flag
// that the state test picks: write (0) while header_state is 0, read (1) while it is not.
constexpr Cond kCommunicationFailed = Ne(L"__GDX__LASTCOMMUNICATIONSTATUS", 0);
// Serves as the handlingIndex of header_status, so it is true for any nonzero header_state,
// including negative values, since header_state is declared Signed.
constexpr Cond kHeaderStateSet = Ne(L"header_state", 0);

// Holds the single code 0, which matches the bound 0 of __GDX__PatchRev; that item is read-only,
// so this text is the only value it can show.
constexpr EnumEntry kPatchRev[] = {{0, L"P1"}};

// Codes 0 and 1 only; header_status declares bound 1, the larger of the two, so any new status
// code must raise that bound as well.
constexpr EnumEntry kHeaderStatus[] = {
    {0, L"System OK"},
    {1, L"Errors, see menu Diagnosis|de|Fehler, siehe Menü Diagnose"},
};

// Each code is the refresh interval in seconds, as the texts show (5 gives "after 5 sec"), and 0
// turns refresh off; __GDX__DynAvailTime takes bound 60 from the largest code and keeps size 1.
constexpr EnumEntry kDynAvailTime[] = {
    {0, L"No Refresh|de|keine Aktualisierung"}, {5, L"after 5 sec|de|nach 5 Sek."},
    {10, L"after 10 sec|de|nach 10 Sek."},      {20, L"after 20 sec|de|nach 20 Sek."},
    {30, L"after 30 sec|de|nach 30 Sek."},      {60, L"after 60 sec|de|nach 60 Sek."},
};

// Also in seconds (120 is "after 2 min", 3600 is "after 60 min"); since the largest code, 3600, is
// above 255, __GDX__StaticAvailTime declares size 2 and bound 3600, unlike the dynamic table.
constexpr EnumEntry kStaticAvailTime[] = {
    {0, L"No Refresh|de|keine Aktualisierung"}, {120, L"after 2 min|de|nach 2 Min."},
    {300, L"after 5 min|de|nach 5 Min."},       {600, L"after 10 min|de|nach 10 Min."},
    {1200, L"after 20 min|de|nach 20 Min."},    {1800, L"after 30 min|de|nach 30 Min."},
    {3600, L"after 60 min|de|nach 60 Min."},
};

// Listed with code 1 before code 0, so table order is not code order; __GDX__RefreshOnConnect
// takes bound 1 from the larger code.
constexpr EnumEntry kRefreshOnConnect[] = {
    {1, L"Refresh Data Set|de|Datensatz Aktualisieren"},
    {0, L"No Refresh|de|keine Aktualisierung "},
};

// Code 252 comes first, ahead of 0 and 1, and is also the largest code, which is why
// __GDX__InterfaceVersion declares bound 252.
constexpr EnumEntry kInterfaceVersion[] = {
    {252, L"unknown"},
    {0, L"PACTware IDL"},
    {1, L"FDT 1.2"},
};

// Adjacent literals concatenate into one string, so the embedded \n sequences are the only line
// breaks and the German part begins right after the English last sentence with no separator other
// than |de|.
constexpr std::wstring_view kRefreshOnConnectHelp =
    L"Sets the behavior for the connect.\n"
    L"If refresh is switched off, data that was loaded from the device in a previous session is "
    L"not loaded from the device again. Update of the data is then dependend only from the "
    L"refresh intervalls.\n"
    L"If refresh is switched on, all data will be loaded from the device."
    L"|de|Legt das Verhalten während eines Verbindungsaufbaus fest.\n"
    L"Wird die Aktualisierung ausgeschaltet, werden die zuletzt gelesenen Daten weiter "
    L"verwendet. Die Aktualiserung der Daten ist dann abhängig von der Einstellung der "
    L"Aktualisierungsintervalle.\n"
    L"Wird die Aktualisierung eingeschaltet, werden alle benötigten Daten direkt vom Gerät neu "
    L"geladen.";

// Built by Flags from the single index 12, the same flag set universal.cpp passes inline to its
// first four code tables; every item in this file's table uses it.
constexpr uint16_t kNotHeld = Flags({12});

}  // namespace

// Returns a span over a function-local static constexpr array, so the span stays valid for the
// whole program and every call sees the same eight definitions in the same order.
std::span<const VarDef> GeneratorVariables() {
  // header_status names header_state and __GDX__LASTCOMMUNICATIONSTATUS through its conditions,
  // and both are defined in this same table; fields an entry omits take the VarDef defaults.
  static constexpr VarDef kDefs[] = {
      {.name = L"__GDX__PatchRev",
       .style = Style::Universal,
       .classFlags = kNotHeld,
       .label = L"Patch Rev.",
       .handling = Handling::R,
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 0,
       .entries = kPatchRev},
      {.name = L"header_status",
       .style = Style::Universal,
       .classFlags = kNotHeld,
       .label = L"Device status|de|Gerätestatus",
       .handling = Handling::HeaderStatus,
       .handlingCond = &kCommunicationFailed,
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 1,
       .entries = kHeaderStatus,
       .handlingIndex = &kHeaderStateSet},
      {.name = L"header_state",
       .style = Style::Universal,
       .classFlags = kNotHeld,
       .label = L"Device status|de|Gerätestatus",
       .type = TypeCode::Signed,
       .size = 1},
      {.name = L"__GDX__LASTCOMMUNICATIONSTATUS",
       .style = Style::Universal,
       .classFlags = kNotHeld,
       .label = L"Last Communication Status",
       .type = TypeCode::Signed,
       .size = 1},
      {.name = L"__GDX__DynAvailTime",
       .style = Style::Universal,
       .classFlags = kNotHeld,
       .label = L"Dynamic Parameter Refresh|de|Aktualisierung dynamischer Parameter",
       .help = L"timer interval for refresh of dynamic parameters|de|Zeitintervall für die "
               L"Aktualisierung dynamischer Parameter",
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 60,
       .entries = kDynAvailTime},
      {.name = L"__GDX__StaticAvailTime",
       .style = Style::Universal,
       .classFlags = kNotHeld,
       .label = L"Static Parameter Refresh|de|Aktualisierung statischer Parameter",
       .help = L"timer interval for refresh of static parameters|de|Zeitintervall für die "
               L"Aktualisierung statischer Parameter",
       .type = TypeCode::Enumerated,
       .size = 2,
       .bound = 3600,
       .entries = kStaticAvailTime},
      {.name = L"__GDX__RefreshOnConnect",
       .style = Style::Universal,
       .classFlags = kNotHeld,
       .label = L"Refresh on Connect|de|Aktualisierung beim Verbindungsaufbau",
       .help = kRefreshOnConnectHelp,
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 1,
       .entries = kRefreshOnConnect},
      {.name = L"__GDX__InterfaceVersion",
       .style = Style::Universal,
       .classFlags = kNotHeld,
       .label = L"Interface Version",
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 252,
       .entries = kInterfaceVersion},
  };
  // The array converts implicitly to a span whose length is the array's size.
  return kDefs;
}

}  // namespace dd
