/*
 * Derives, once in the constructor, which command and transaction reach each variable. Each
 * registered command that computes and has a number gives its name and described response codes.
 * Each of its transactions gives request and reply variable lists, leaving out reply status bytes
 * and index and info items. A transaction whose index variable resolves to an item array gives one
 * indexed route per element and drops those elements from its lists; its other variables get plain
 * routes. read_ takes operation 0, write_ operation 1, and the first route for a variable wins.
 * The lookups only search these tables.
 */
#include "online/command_map.h"

#include <algorithm>

namespace online {

using hostrt::Concrete;

// The empty route, returned by reference when a variable has none; its exists() is false.
const Route CommandMap::kNone{};

namespace {


// Returns "" when the reference is not an ItemRef or has no name.
std::wstring NameOf(const gdx::ComPtr<host::IItemRef>& ref) {
  const hostrt::ItemRef* r = Concrete<hostrt::ItemRef>(ref);
  return r && r->name ? *r->name : std::wstring();
}

// The item array an index variable selects into, as (index, variable) pairs in element order.
std::vector<std::pair<int16_t, std::wstring>> Elements(hostrt::Host& host,
                                                       const std::wstring& indexVariable) {
  std::vector<std::pair<int16_t, std::wstring>> out;
  // Each step must succeed: computing the index variable, finding its type's indexed array,
  // computing that array and reading its element list. Any failure returns an empty list.
  if (!host.Compute(host::kVariableKind, indexVariable).ok()) return out;
  const hostrt::Variable* v = host.Find<hostrt::Variable>(indexVariable);
  const hostrt::VariableType* type = v ? v->typeObject() : nullptr;
  const hostrt::ItemArray* bound = type ? dynamic_cast<const hostrt::ItemArray*>(
                                               Concrete<hostrt::ItemArray>(type->indexedArray))
                                         : nullptr;
  if (!bound) return out;
  const std::wstring arrayName = bound->name();
  if (!host.Compute(host::kItemArrayKind, arrayName).ok()) return out;
  const hostrt::ItemArray* array = host.Find<hostrt::ItemArray>(arrayName);
  const auto* list = array ? Concrete<hostrt::ArrayElementList>(array->elements) : nullptr;
  if (!list) return out;
  for (const auto& added : list->items) {
    const hostrt::ArrayElement* e = Concrete<hostrt::ArrayElement>(added.item);
    // Elements without an index, or whose reference has no name, are left out.
    if (!e || !e->elementIndex) continue;
    const std::wstring name = NameOf(e->reference);
    if (!name.empty()) out.emplace_back(*e->elementIndex, name);
  }
  return out;
}

}  // namespace

CommandMap::CommandMap(hostrt::Host& host) {
  for (const auto& ref : host.commandListObject()->items) {
    gdx::Text text;
    ref->get_Name(&text);
    const std::wstring name(gdx::View(text));
    // Commands that fail to compute or lack a number get no name, responses or routes.
    if (!host.Compute(host::kCommandKind, name).ok()) continue;
    const hostrt::Command* c = host.Find<hostrt::Command>(name);
    if (!c || !c->number) continue;
    const int number = *c->number;
    // When two commands share a number, the first keeps the name.
    names_.emplace(number, name);
    if (const auto* codes = Concrete<hostrt::ResponseCodeList>(c->responseCodes))
      for (const auto& rc : codes->items)
        if (const auto* r = Concrete<hostrt::ResponseCode>(rc); r && r->code) {
          // Only codes with a description are stored, keyed by command number and code.
          if (r->description)
            responseTexts_.emplace(std::pair(number, int{*r->code}), *r->description);
        }

    for (const auto& t : c->transactions->items) {
      const hostrt::Transaction* tr = Concrete<hostrt::Transaction>(t);
      if (!tr) continue;
      Transaction x;
      x.command = number;
      // A missing transaction number or operation counts as 0.
      x.number = tr->number.value_or(0);
      x.operation = c->operation.value_or(0);
      bool hole = false;  // an item the definition left without a reference
      std::vector<std::wstring>* sides[2] = {&x.request, &x.reply};
      const gdx::ComPtr<host::IDataItemList>* lists[2] = {&tr->request, &tr->reply};
      for (int side = 0; side < 2; ++side) {
        const auto* list = Concrete<hostrt::DataItemList>(*lists[side]);
        if (!list) continue;
        size_t position = 0;
        for (const auto& added : list->items) {
          const hostrt::DataItem* d = Concrete<hostrt::DataItem>(added.item);
          // position counts every list entry, skipped ones included, so the status bytes are
          // always the reply's first two entries.
          const size_t at = position++;
          // A data item with no kind counts as kind 1; kind 0 items are skipped.
          if (!d || d->kind.value_or(1) == 0) continue;
          if (side == 1 && at < 2) continue;  // the two status bytes
          const std::wstring variable = NameOf(d->reference);
          // An index item sets the transaction's index variable (the last one wins) and is not
          // listed itself.
          if (d->isIndex.value_or(false)) {
            if (!variable.empty()) x.indexVariable = variable;
            continue;
          }
          if (d->isInfo.value_or(false)) continue;
          if (variable.empty()) {
            hole = true;
            continue;
          }
          sides[side]->push_back(variable);
        }
      }
      std::vector<std::pair<int16_t, std::wstring>> elements;
      if (!x.indexVariable.empty()) elements = Elements(host, x.indexVariable);
      if (!elements.empty()) {
        // The slot the index selects: drop the element the current index value resolved.
        std::set<std::wstring> members;
        for (const auto& [index, variable] : elements) members.insert(variable);
        // Elements are removed from both lists because each one is reached through its own indexed
        // route.
        for (auto* items : sides)
          std::erase_if(*items, [&](const std::wstring& v) { return members.count(v) != 0; });
        // routes refers to write_ for operation 1 and to read_ otherwise, but is only filled for
        // operations 0 and 1.
        auto& routes = x.operation == 1 ? write_ : read_;
        if (x.operation == 0 || x.operation == 1)
          for (const auto& [index, variable] : elements)
            routes.try_emplace(variable, Route{number, x.number, x.indexVariable, index});
      } else if (hole) {
        // With no elements and a hole, the stored transaction keeps no index variable; without a
        // hole it keeps it.
        x.indexVariable.clear();
      }
      // Plain routes are added after this transaction's indexed ones and, through try_emplace,
      // never replace a route already held.
      if (x.operation == 0)
        for (const std::wstring& v : x.reply) read_.try_emplace(v, Route{number, x.number});
      if (x.operation == 1)
        for (const std::wstring& v : x.request) write_.try_emplace(v, Route{number, x.number});
      transactions_.push_back(std::move(x));
    }
  }
  // Lists, in registration order, each registered variable with a read route, indexed ones
  // included.
  for (const auto& item : host.registered()) {
    const hostrt::ItemBase* base = hostrt::ItemOf(item.get());
    if (base && base->kind() == host::kVariableKind && read_.count(base->name()))
      readable_.push_back(base->name());
  }
}

const Route& CommandMap::ReadRoute(std::wstring_view variable) const {
  const auto it = read_.find(variable);
  return it == read_.end() ? kNone : it->second;
}

const Route& CommandMap::WriteRoute(std::wstring_view variable) const {
  const auto it = write_.find(variable);
  return it == write_.end() ? kNone : it->second;
}

// For an indexed route, returns the variable whose stored route equals it (index included),
// searching read_ before write_. For a plain route, returns the reply of the first transaction
// with that command and number.
std::vector<std::wstring> CommandMap::CarriedBy(const Route& route) const {
  if (route.indexed()) {
    for (const auto* routes : {&read_, &write_})
      for (const auto& [name, r] : *routes)
        if (r == route) return {name};
    return {};
  }
  for (const Transaction& t : transactions_)
    if (t.command == route.command && t.number == route.transaction) return t.reply;
  return {};
}

// For an indexed transaction the elements were already removed, leaving only what is sent
// alongside.
std::vector<std::wstring> CommandMap::SentWith(const Route& route) const {
  for (const Transaction& t : transactions_)
    if (t.command == route.command && t.number == route.transaction) return t.request;
  return {};
}

std::wstring CommandMap::CommandName(int number) const {
  const auto it = names_.find(number);
  return it == names_.end() ? std::wstring() : it->second;
}

std::wstring CommandMap::ResponseText(int command, int code) const {
  const auto it = responseTexts_.find({command, code});
  return it == responseTexts_.end() ? std::wstring() : it->second;
}


}  // namespace online
