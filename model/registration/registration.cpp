/*
 * Registers every item of the description with the host component model, with one Init function
 * per item table. Each definition yields a new host object of its interface type. A reference made
 * from the definition's name and kind is attached to it, and the object's base item is added to
 * the model's item registry. Commands and refresh relations also put that same reference into a
 * list the caller supplies. The Init functions share no state and can run in any order.
 */
#include "model/registration/registration.h"

#include "commands/commands.h"
#include "methods/methods.h"
#include "model/menus/menus.h"
#include "model/relations/arrays.h"
#include "model/relations/collections.h"
#include "model/relations/relations.h"
#include "model/variables/variables.h"

namespace dd {

using host::ComPtr;
using host::HR;

namespace {

// The registry is fetched from the model on every call rather than held, so each registration goes
// through get_Items again.
void AddToRegistry(host::IComponentModel* cm, host::IDDItem* base) {
  ComPtr<host::IItemRegistry> items;
  HR(cm->get_Items(items.put()));
  HR(host::Need(items, L"Items")->Add(base));
}

// Variables, menus, methods, item arrays and collections.
template <class T>
void RegisterItem(host::IComponentModel* cm, std::wstring_view name, int32_t kind) {
  ComPtr<T> item = host::New<T>();
  ComPtr<host::IItemRef> ref = host::MakeRef(name, kind);
  // The reference goes onto the item before its base item is fetched, and the registry receives
  // the base item, not the typed object.
  HR(item->putref_Reference(ref.get()));
  ComPtr<host::IDDItem> base;
  HR(item->get_BaseItem(base.put()));
  AddToRegistry(cm, host::Need(base, L"BaseItem"));
}

// Commands and refresh relations: the same reference goes to the list and to SetReference.
template <class T>
void RegisterListedItem(host::IComponentModel* cm, host::IItemRefList* list, std::wstring_view name,
                        int32_t kind) {
  ComPtr<T> item = host::New<T>();
  ComPtr<host::IItemRef> ref = host::MakeRef(name, kind);
  // One reference object serves twice: it is added to the list first, then passed to SetReference
  // with both trailing arguments zero.
  HR(host::Need(list, L"item list")->Add(ref.get()));
  HR(item->SetReference(ref.get(), 0, 0));
  ComPtr<host::IDDItem> base;
  HR(item->get_BaseItem(base.put()));
  AddToRegistry(cm, host::Need(base, L"BaseItem"));
}

}  // namespace

void RegisterVariable(host::IComponentModel* cm, std::wstring_view name) {
  RegisterItem<host::IVariable>(cm, name, host::kVariableKind);
}

void InitVariables(host::IComponentModel* cm) {
  // Goes through RegisterVariable, so a single variable can be registered outside this loop with
  // the same steps.
  VariableTable().ForEach([&](const VarDef& d) { RegisterVariable(cm, d.name); });
}

void InitCommands(host::IComponentModel* cm, host::IItemRefList* commandList) {
  CommandTable().ForEach([&](const CommandDef& d) {
    RegisterListedItem<host::ICommand>(cm, commandList, d.name, host::kCommandKind);
  });
}

void InitCollections(host::IComponentModel* cm) {
  CollectionTable().ForEach([&](const CollectionDef& d) {
    RegisterItem<host::ICollection>(cm, d.name, host::kCollectionKind);
  });
}

void InitMenus(host::IComponentModel* cm) {
  MenuTable().ForEach(
      [&](const MenuDef& d) { RegisterItem<host::IMenu>(cm, d.name, host::kMenuKind); });
}

void InitEditDisplays(host::IComponentModel*) {}

void InitMethods(host::IComponentModel* cm) {
  MethodTable().ForEach(
      [&](const MethodDef& d) { RegisterItem<host::IMethod>(cm, d.name, host::kMethodKind); });
}

// Same steps as InitCommands, except that each relation's reference goes into relationList.
void InitRelations(host::IComponentModel* cm, host::IItemRefList* relationList) {
  RelationTable().ForEach([&](const RelationDef& d) {
    RegisterListedItem<host::IRefreshRelation>(cm, relationList, d.name, host::kRelationKind);
  });
}

void InitArrays(host::IComponentModel* cm) {
  ArrayTable().ForEach(
      [&](const ArrayDef& d) { RegisterItem<host::IItemArray>(cm, d.name, host::kItemArrayKind); });
}

}  // namespace dd
