/*
 * Turns the reference host's items into JSON after a computation, one builder per item kind. Most
 * attributes appear only when the item's Written record names them; a type's enum and bit lists
 * and a command's transactions also appear whenever they hold entries. The builders share Put for
 * optional values, ReferenceJson for item references and small helpers for enumerations, bit
 * entries, status classes, data items and relation sides. Referenced objects are reached through
 * Concrete; when it yields null, the entry is skipped or written as null or an empty default.
 */
#include "online/item_json.h"

namespace online {

namespace {

using gdx::Variant;
using hostrt::Concrete;

std::string Text(const std::wstring& w) {
  return Utf8(w);
}

// Writes key only if the attribute was written and the optional holds a value; a wide string is
// converted to UTF-8, and any other T is assigned as the JSON library converts it.
template <class T>
void Put(Json& j, const char* key, const hostrt::Written& written, const char* attribute,
         const std::optional<T>& value) {
  if (!written.Has(attribute) || !value) return;
  if constexpr (std::is_same_v<T, std::wstring>)
    j[key] = Text(*value);
  else
    j[key] = *value;
}

Json FlagsJson(const std::vector<int32_t>& flags) {
  return Json(flags);
}

// Keys are the range's integer indexes as decimal strings, since JSON object keys are strings:
// index 0 becomes "0".
Json RangeJson(const std::map<int32_t, Variant>& range) {
  Json j = Json::object();
  for (const auto& [index, value] : range) j[std::to_string(index)] = VariantJson(value);
  return j;
}

Json EnumJson(const hostrt::VariableType& t) {
  Json list = Json::array();
  for (const auto& entry : t.enumEntries) {
    const auto* e = Concrete<hostrt::EnumValue>(entry.item);
    Json j;
    // An entry whose item is not an EnumValue, or has no code, falls back to the entry's key;
    // missing description or help become empty texts.
    j["code"] = e && e->code ? *e->code : entry.key;
    j["description"] = e && e->description ? Text(*e->description) : "";
    j["help"] = e && e->help ? Text(*e->help) : "";
    list.push_back(std::move(j));
  }
  return list;
}

// Null when the status class is not a hostrt::StatusClass; output classes that are not OutputClass
// objects are dropped.
Json StatusClassJson(host::IStatusClass* sc) {
  const auto* s = Concrete<hostrt::StatusClass>(sc);
  if (!s) return nullptr;
  Json outputs = Json::array();
  if (const auto* list = Concrete<hostrt::OutputClassList>(s->outputClasses)) {
    for (const auto& item : list->items) {
      const auto* o = Concrete<hostrt::OutputClass>(item);
      if (!o) continue;
      Json oj;
      if (o->outputKind) oj["kind"] = *o->outputKind;
      oj["flags"] = FlagsJson(o->TrueFlags());
      outputs.push_back(std::move(oj));
    }
  }
  return Json{{"flags", FlagsJson(s->TrueFlags())}, {"outputClasses", std::move(outputs)}};
}

Json BitsJson(const hostrt::VariableType& t) {
  Json list = Json::array();
  for (const auto& entry : t.bitEntries) {
    const auto* b = Concrete<hostrt::BitEnumValue>(entry.item);
    Json j;
    // mask falls back to the entry's key as code does in EnumJson; statusClass is null when the
    // entry is not a BitEnumValue.
    j["mask"] = b && b->mask ? *b->mask : entry.key;
    j["description"] = b && b->description ? Text(*b->description) : "";
    j["help"] = b && b->help ? Text(*b->help) : "";
    j["statusClass"] = b ? StatusClassJson(b->statusClass.get()) : Json(nullptr);
    list.push_back(std::move(j));
  }
  return list;
}

std::string ItemName(host::IItemArray* array) {
  const auto* a = Concrete<hostrt::ItemArray>(array);
  return a ? Text(a->name()) : "";
}

// The type descriptor's written attributes; empty when nothing of the type was written.
Json TypeJson(const hostrt::Variable& v) {
  Json j = Json::object();
  const hostrt::VariableType* t = v.typeObject();
  bool replaced = v.written.Has("Type");
  // With no type object, a replaced type still shows {"new": true}, so the Type attribute stays
  // visible.
  if (!t) return replaced ? Json{{"new", true}} : j;
  const hostrt::Written& w = t->written;
  // An unreplaced type with nothing written gives the empty object, which VariableJson then omits.
  if (!replaced && w.names().empty()) return j;
  j["new"] = replaced;
  Put(j, "code", w, "TypeCode", t->typeCode);
  Put(j, "size", w, "Size", t->size);
  if (w.Has("ScalingFactor") && t->scalingFactor)
    j["scalingFactor"] = VariantJson(*t->scalingFactor);
  Put(j, "displayFormat", w, "DisplayFormat", t->displayFormat);
  Put(j, "editFormat", w, "EditFormat", t->editFormat);
  Put(j, "numericOption", w, "NumericOption", t->numericOption);
  if (w.Has("MinValue")) j["min"] = RangeJson(t->minValue);
  if (w.Has("MaxValue")) j["max"] = RangeJson(t->maxValue);
  Put(j, "enumBound", w, "EnumValueBound", t->enumValueBound);
  // enum appears when AddEnumEntry was written or entries exist, so existing entries show even
  // when this computation added none.
  if (w.Has("AddEnumEntry") || !t->enumEntries.empty()) j["enum"] = EnumJson(*t);
  Put(j, "bitBound", w, "BitValueBound", t->bitValueBound);
  if (w.Has("AddBitEnumEntry") || !t->bitEntries.empty()) j["bits"] = BitsJson(*t);
  if (w.Has("IndexedArray"))
    j["indexedArray"] = t->indexedArray ? Json(ItemName(t->indexedArray.get())) : Json(nullptr);
  if (w.Has("ValidIndexes")) {
    Json list = Json::array();
    // A written list that is not an IndexValueList gives an empty array.
    if (const auto* l = Concrete<hostrt::IndexValueList>(t->validIndexes))
      for (const Variant& index : l->items) list.push_back(VariantJson(index));
    j["validIndexes"] = std::move(list);
  }
  return j;
}

Json MethodNames(host::IItemRefList* list) {
  Json names = Json::array();
  if (const auto* l = Concrete<hostrt::ItemRefList>(list))
    for (const auto& ref : l->items) {
      const auto* r = Concrete<hostrt::ItemRef>(ref);
      // A reference that is not an ItemRef or has no name keeps its place as an empty string, so
      // positions match the action list.
      names.push_back(r && r->name ? Text(*r->name) : "");
    }
  return names;
}

Json DataItemsJson(host::IDataItemList* list) {
  Json items = Json::array();
  const auto* l = Concrete<hostrt::DataItemList>(list);
  if (!l) return items;
  for (const auto& added : l->items) {
    const auto* d = Concrete<hostrt::DataItem>(added.item);
    if (!d) continue;
    Json j;
    if (d->kind) j["kind"] = *d->kind;
    // kind 0 adds its constant and kind 1 its reference; an absent or other kind shows only the
    // remaining flags.
    if (d->kind == 0 && d->constantValue) j["constant"] = *d->constantValue;
    if (d->kind == 1) j["ref"] = ReferenceJson(d->reference.get());
    if (d->mask) j["mask"] = *d->mask;
    if (d->isIndex) j["isIndex"] = *d->isIndex;
    if (d->isInfo) j["isInfo"] = *d->isInfo;
    items.push_back(std::move(j));
  }
  return items;
}

Json RelationSide(host::IRelationItemList* list) {
  Json refs = Json::array();
  if (const auto* l = Concrete<hostrt::RelationItemList>(list))
    for (const auto& ref : l->items) refs.push_back(ReferenceJson(ref.get()));
  return refs;
}

}  // namespace

// A missing name becomes "" and a missing kind -1, so every non-null reference carries both keys.
Json ReferenceJson(host::IItemRef* ref) {
  const auto* r = Concrete<hostrt::ItemRef>(ref);
  if (!r) return nullptr;
  return Json{{"name", Text(r->name.value_or(L""))}, {"kind", r->kind.value_or(-1)}};
}

Json VariableJson(const hostrt::Variable& v) {
  const hostrt::Written& w = v.written;
  Json j = Json::object();
  if (w.Has("Validity")) j["validity"] = v.validity;
  Put(j, "label", w, "Label", v.label);
  Put(j, "help", w, "Help", v.help);
  Put(j, "unit", w, "Unit", v.unit);
  // classFlags appears when anything of the class was written, listing the flags that are true.
  if (v.cls && !v.cls->written.names().empty()) j["classFlags"] = FlagsJson(v.cls->TrueFlags());
  if (w.Has("Handling")) {
    // Handling index 0 is reported as write and 1 as read; an absent index counts as false.
    auto flag = [&](int32_t index) {
      auto it = v.handling.find(index);
      return it != v.handling.end() && it->second;
    };
    j["handling"] = Json{{"read", flag(1)}, {"write", flag(0)}};
  }
  Json actions = Json::object();
  static constexpr const char* kKeys[] = {"preEdit",  "postEdit", "preRead",
                                          "postRead", "preWrite", "postWrite"};
  // The attribute name is built as Set<ActionName>Actions, and kKeys is indexed by the same action
  // number, so its order must match ActionName's and it must hold kActionCount entries.
  for (int a = 0; a < hostrt::Variable::kActionCount; ++a) {
    std::string attribute = std::string("Set") + hostrt::Variable::ActionName(a) + "Actions";
    if (w.Has(attribute) && v.actions[a]) actions[kKeys[a]] = MethodNames(v.actions[a]->list.get());
  }
  if (!actions.empty()) j["actions"] = std::move(actions);
  Json type = TypeJson(v);
  if (!type.empty()) j["type"] = std::move(type);
  return j;
}

Json CommandJson(const hostrt::Command& c) {
  const hostrt::Written& w = c.written;
  Json j = Json::object();
  Put(j, "number", w, "Number", c.number);
  Put(j, "operation", w, "Operation", c.operation);
  // Transactions show when any exist or Add was written, so a written but empty list still appears
  // as [].
  if (c.transactions && (!c.transactions->items.empty() || c.transactions->written.Has("Add"))) {
    Json list = Json::array();
    for (const auto& item : c.transactions->items) {
      const auto* t = Concrete<hostrt::Transaction>(item);
      if (!t) continue;
      Json tj;
      if (t->number) tj["number"] = *t->number;
      if (t->request) tj["request"] = DataItemsJson(t->request.get());
      if (t->reply) tj["reply"] = DataItemsJson(t->reply.get());
      list.push_back(std::move(tj));
    }
    j["transactions"] = std::move(list);
  }
  // A written list that is not a ResponseCodeList gives [], and entries that are not ResponseCode
  // objects are dropped.
  if (w.Has("ResponseCodes")) {
    Json list = Json::array();
    if (const auto* l = Concrete<hostrt::ResponseCodeList>(c.responseCodes))
      for (const auto& item : l->items) {
        const auto* r = Concrete<hostrt::ResponseCode>(item);
        if (!r) continue;
        Json rj;
        if (r->code) rj["code"] = *r->code;
        if (r->type) rj["type"] = *r->type;
        if (r->description) rj["description"] = Text(*r->description);
        if (r->help) rj["help"] = Text(*r->help);
        list.push_back(std::move(rj));
      }
    j["responseCodes"] = std::move(list);
  }
  return j;
}

Json MenuJson(const hostrt::Menu& m) {
  Json j = Json::object();
  Put(j, "label", m.written, "Label", m.label);
  if (m.written.Has("Items")) {
    Json items = Json::array();
    if (const auto* l = Concrete<hostrt::MenuItemList>(m.items))
      for (const auto& added : l->items) {
        const auto* mi = Concrete<hostrt::MenuItem>(added.item);
        if (!mi) continue;
        // Qualifier index 0 is reported as readOnly and 1 as displayValue; an absent index counts
        // as false.
        auto qualifier = [&](int32_t index) {
          auto it = mi->qualifiers.find(index);
          return it != mi->qualifiers.end() && it->second;
        };
        items.push_back(Json{{"ref", ReferenceJson(mi->reference.get())},
                             {"readOnly", qualifier(0)},
                             {"displayValue", qualifier(1)}});
      }
    j["items"] = std::move(items);
  }
  return j;
}

Json MethodJson(const hostrt::Method& m) {
  Json j = Json::object();
  Put(j, "label", m.written, "Label", m.label);
  Put(j, "help", m.written, "Help", m.help);
  if (m.cls && !m.cls->written.names().empty()) j["classFlags"] = FlagsJson(m.cls->TrueFlags());
  return j;
}

Json RelationJson(const hostrt::RefreshRelation& r) {
  Json j = Json::object();
  // Each side appears only when written; a written side that is not a RelationItemList gives [].
  if (r.written.Has("WatchItems")) j["watch"] = RelationSide(r.watchItems.get());
  if (r.written.Has("UpdateItems")) j["update"] = RelationSide(r.updateItems.get());
  return j;
}

Json ItemArrayJson(const hostrt::ItemArray& a) {
  Json j = Json::object();
  Put(j, "help", a.written, "Help", a.help);
  if (a.written.Has("Elements")) {
    Json elements = Json::array();
    if (const auto* l = Concrete<hostrt::ArrayElementList>(a.elements))
      for (const auto& added : l->items) {
        const auto* e = Concrete<hostrt::ArrayElement>(added.item);
        if (!e) continue;
        Json ej;
        if (e->elementIndex) ej["index"] = *e->elementIndex;
        // ref is always present, null when the element's reference is not an ItemRef.
        ej["ref"] = ReferenceJson(e->reference.get());
        if (e->description) ej["description"] = Text(*e->description);
        if (e->help) ej["help"] = Text(*e->help);
        elements.push_back(std::move(ej));
      }
    j["elements"] = std::move(elements);
  }
  return j;
}

Json CollectionJson(const hostrt::Collection& c) {
  Json j = Json::object();
  Put(j, "label", c.written, "Label", c.label);
  if (c.written.Has("Members")) {
    Json members = Json::array();
    if (const auto* l = Concrete<hostrt::CollectionMemberList>(c.members))
      for (const auto& item : l->items) {
        const auto* m = Concrete<hostrt::CollectionMember>(item);
        if (!m) continue;
        Json mj;
        if (m->memberName) mj["name"] = Text(*m->memberName);
        mj["ref"] = ReferenceJson(m->reference.get());
        if (m->description) mj["description"] = Text(*m->description);
        if (m->help) mj["help"] = Text(*m->help);
        members.push_back(std::move(mj));
      }
    j["members"] = std::move(members);
  }
  return j;
}

void AddRecords(Json& item, const hostrt::Computation& c) {
  Json lookups = Json::array();
  // Each lookup becomes a two-element array, in the computation's record order; an existing
  // lookups key is overwritten.
  for (const hostrt::Lookup& l : c.lookups) lookups.push_back(Json::array({Text(l.name), l.kind}));
  item["lookups"] = std::move(lookups);
  if (!c.diagnostics.empty()) {
    Json lines = Json::array();
    for (const std::wstring& line : c.diagnostics) lines.push_back(Text(line));
    item["diagnostics"] = std::move(lines);
  }
}

}  // namespace online
