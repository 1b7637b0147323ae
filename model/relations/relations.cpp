/*
 * Holds the refresh relations, each naming the variables whose change makes the host read others
 * again, and writes one entry onto a host relation object. RelationTable serves every entry from
 * one static group through the ItemTable name index. ComputeRelation fills the update side and
 * then the watch side through FillSide, each time replacing that side with a new list of variable
 * references. The kernel is never asked, so the result depends only on the table entry.
 */
#include "model/relations/relations.h"

#include <array>

namespace dd {

using host::ComPtr;
using host::HR;

const ItemTable<RelationDef>& RelationTable() {
  // Each watch or update list holds at most VarNames::kCapacity (12) names. A longer list makes
  // the constexpr constructor throw, which fails compilation because kDefs is constexpr. The
  // update list of SYSUNITVOLFLOW_Refresh has exactly 12 names, so it is already at the limit.
  // Several entries watch and update the same variable, and the two nominal diameter entries
  // update each other. The table only records these pairs.
  static constexpr RelationDef kDefs[] = {
      {.name = L"SYSUNITMASSFLOW_Refresh",
       .watch = {L"SYSUNITMASSFLOW"},
       .update = {L"HMIHUNDREDPERCENTVAL", L"HMIHUNDREDPERCENTVALADD", L"HMIHUNDREDPERCENTVALINFO",
                  L"CURROUTPASSIGNEDVAL04MA", L"CURROUTPASSIGNEDVAL20MA", L"FREQOUTPSTARTVAL",
                  L"FREQOUTPENDVAL", L"STATEOUTPONVAL2", L"STATEOUTPOFFVAL2",
                  L"PROCPARALOWFLOWCUTONMASSF", L"SUPERVISIONSIMMASSVAL"}},
      {.name = L"SYSUNITMASS_Refresh", .watch = {L"SYSUNITMASS"}, .update = {L"PULSEOUTPVAL"}},
      {.name = L"SYSUNITVOLFLOW_Refresh",
       .watch = {L"SYSUNITVOLFLOW"},
       .update = {L"HMIHUNDREDPERCENTVAL", L"HMIHUNDREDPERCENTVALADD", L"HMIHUNDREDPERCENTVALINFO",
                  L"CURROUTPASSIGNEDVAL04MA", L"CURROUTPASSIGNEDVAL20MA", L"FREQOUTPSTARTVAL",
                  L"FREQOUTPENDVAL", L"STATEOUTPONVAL", L"STATEOUTPONVAL2", L"STATEOUTPOFFVAL2",
                  L"PROCPARALOWFLOWCUTON", L"SUPERVISIONSIMVAL"}},
      {.name = L"SYSUNITVOL_Refresh", .watch = {L"SYSUNITVOL"}, .update = {L"PULSEOUTPVAL"}},
      {.name = L"SYSUNITDENSITY_Refresh",
       .watch = {L"SYSUNITDENSITY"},
       .update = {L"DENSITYPARASTDDENSITY"}},
      {.name = L"SYSUNITNOMINALDIAMETER_Refresh",
       .watch = {L"SYSUNITNOMINALDIAMETER"},
       .update = {L"SENSPARAREALDIAMETER"}},
      {.name = L"HMIACCESSCODE_Refresh",
       .watch = {L"HMIACCESSCODE"},
       .update = {L"HMISTATELOCKING"}},
      {.name = L"HMIASSIGNLINE_Refresh",
       .watch = {L"HMIASSIGNLINE"},
       .update = {L"HMIHUNDREDPERCENTVAL"}},
      {.name = L"HMIASSIGNLINEADD_Refresh",
       .watch = {L"HMIASSIGNLINEADD"},
       .update = {L"HMIHUNDREDPERCENTVALADD"}},
      {.name = L"HMIASSIGNLINEINFO_Refresh",
       .watch = {L"HMIASSIGNLINEINFO"},
       .update = {L"HMIHUNDREDPERCENTVALINFO"}},
      {.name = L"HMITST_Refresh", .watch = {L"HMITST"}, .update = {L"HMITST"}},
      {.name = L"TOTASSIGN1_Refresh",
       .watch = {L"TOTASSIGN1"},
       .update = {L"STATEOUTPONVAL30", L"STATEOUTPOFFVAL30"}},
      {.name = L"TOTASSIGN2_Refresh",
       .watch = {L"TOTASSIGN2"},
       .update = {L"STATEOUTPONVAL31", L"STATEOUTPOFFVAL31"}},
      {.name = L"TOTUNIT1_Refresh",
       .watch = {L"TOTUNITMASS1", L"TOTUNITVOL1"},
       .update = {L"STATEOUTPONVAL30", L"STATEOUTPOFFVAL30"}},
      {.name = L"TOTUNIT2_Refresh",
       .watch = {L"TOTUNITMASS2", L"TOTUNITVOL2"},
       .update = {L"STATEOUTPONVAL31", L"STATEOUTPOFFVAL31"}},
      {.name = L"TOTRST1_Refresh", .watch = {L"TOTRST1"}, .update = {L"TOTRST1"}},
      {.name = L"TOTRST2_Refresh", .watch = {L"TOTRST2"}, .update = {L"TOTRST2"}},
      {.name = L"TOTRSTALL_Refresh", .watch = {L"TOTALLRST"}, .update = {L"TOTALLRST"}},
      {.name = L"CURROUTPASSIGN_Refresh",
       .watch = {L"CURROUTPASSIGN"},
       .update = {L"CURROUTPASSIGNEDVAL04MA", L"CURROUTPASSIGNEDVAL20MA"}},
      {.name = L"CURROUTPSIMMODE_Refresh",
       .watch = {L"CURROUTPSIMMODE"},
       .update = {L"CURROUTPSIMVAL"}},
      {.name = L"FREQOUTPASSIGN_Refresh",
       .watch = {L"FREQOUTPASSIGN"},
       .update = {L"FREQOUTPSTARTVAL", L"FREQOUTPENDVAL"}},
      {.name = L"FREQOUTPSIMMODE_Refresh",
       .watch = {L"FREQOUTPSIMMODE"},
       .update = {L"FREQOUTPSIMVAL"}},
      {.name = L"PULSEOUTPASSIGN_Refresh",
       .watch = {L"PULSEOUTPASSIGN"},
       .update = {L"PULSEOUTPVAL"}},
      {.name = L"PULSEOUTPSIMMODE_Refresh",
       .watch = {L"PULSEOUTPSIMMODE"},
       .update = {L"PULSEOUTPSIMVAL"}},
      {.name = L"STATEOUTPASSIGN_Refresh",
       .watch = {L"STATEOUTPASSIGN"},
       .update = {L"STATEOUTPONVAL2", L"STATEOUTPOFFVAL2"}},
      {.name = L"STATEOUTPSIMSWITCHPOINT_Refresh",
       .watch = {L"STATEOUTPSIMSWITCHPOINT"},
       .update = {L"STATEOUTPSIMVAL"}},
      {.name = L"PROCPARAEPDADJ_Refresh",
       .watch = {L"PROCPARAEPDADJ"},
       .update = {L"PROCPARAEPDEMPTYADJUST", L"PROCPARAEPDFULLADJUST"}},
      {.name = L"SENSPARANOMINALDIAMETERMM_Refresh",
       .watch = {L"SENSPARANOMINALDIAMETERMM"},
       .update = {L"SENSPARANOMINALDIAMETERINCH"}},
      {.name = L"SENSPARANOMINALDIAMETERINCH_Refresh",
       .watch = {L"SENSPARANOMINALDIAMETERINCH"},
       .update = {L"SENSPARANOMINALDIAMETERMM"}},
      {.name = L"SUPERVISIONSIMMEASVAR_Refresh",
       .watch = {L"SUPERVISIONSIMMEASVAR"},
       .update = {L"SUPERVISIONSIMVAL", L"SUPERVISIONSIMMASSVAL"}},
  };
  // One group holds all entries, and the table keeps a span over kDefs, so both are static. Thirty
  // entries are well below the 256 that keep the hash index in use.
  static const std::array<std::span<const RelationDef>, 1> kGroups = {kDefs};
  static const ItemTable<RelationDef> kTable{kGroups};
  return kTable;
}

namespace {

// Replaces one side of the relation with a new list holding `names` as variable references.
template <class Put, class Get>
void FillSide(host::IRefreshRelation* obj, Put put, Get get, const VarNames& names,
              std::wstring_view what) {
  // The new list is installed first and then read back, so names are added to the list the object
  // holds. An empty VarNames leaves the side as an empty list, not untouched.
  HR((obj->*put)(host::New<host::IRelationItemList>().get()));
  ComPtr<host::IRelationItemList> list;
  HR((obj->*get)(list.put()));
  // `what` names the attribute for Need's check of the list that was read back.
  host::Need(list, what);
  // Only the first `size` names are visited, in the order written in the entry, so the unused
  // inline slots are never added.
  for (std::wstring_view n : names) HR(list->Add(host::MakeRef(n, host::kVariableKind).get()));
}

}  // namespace

ComPtr<host::IRefreshRelation> ComputeRelation(const RelationDef& def, host::IKernel*,
                                               host::IComponentModel*,
                                               host::IRefreshRelation* obj) {
  using R = host::IRefreshRelation;
  // Each side is replaced outright, so computing the same object again gives the same two lists.
  // The update side is written before the watch side.
  FillSide(obj, &R::putref_UpdateItems, &R::get_UpdateItems, def.update, L"UpdateItems");
  FillSide(obj, &R::putref_WatchItems, &R::get_WatchItems, def.watch, L"WatchItems");
  return ComPtr<R>(obj);
}

}  // namespace dd
