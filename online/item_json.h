// The JSON form of the reference host's item objects after a computation: only the
// attributes the server wrote appear (see ddhost-describe/1 in the README).
#pragma once

#include "hostrt/hostrt.h"
#include "online/host_values.h"

namespace online {

// {"name": N, "kind": K}, or null for nothing.
Json ReferenceJson(host::IItemRef* ref);

Json VariableJson(const hostrt::Variable& v);
Json CommandJson(const hostrt::Command& c);
Json MenuJson(const hostrt::Menu& m);
Json MethodJson(const hostrt::Method& m);
Json RelationJson(const hostrt::RefreshRelation& r);
Json ItemArrayJson(const hostrt::ItemArray& a);
Json CollectionJson(const hostrt::Collection& c);

// Adds "lookups" ([[name, kind], ...]) and, when there are any, "diagnostics".
void AddRecords(Json& item, const hostrt::Computation& c);

}  // namespace online
