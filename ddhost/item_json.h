// The JSON form of the reference host's item objects after a computation: only the
// attributes the server wrote appear (see ddhost-describe/1 in the README).
#pragma once

#include "ddhost/values.h"
#include "refhost/refhost.h"

namespace ddhost {

// {"name": N, "kind": K}, or null for nothing.
Json ReferenceJson(host::IItemRef* ref);

Json VariableJson(const refhost::Variable& v);
Json CommandJson(const refhost::Command& c);
Json MenuJson(const refhost::Menu& m);
Json MethodJson(const refhost::Method& m);
Json RelationJson(const refhost::RefreshRelation& r);
Json ItemArrayJson(const refhost::ItemArray& a);
Json CollectionJson(const refhost::Collection& c);

// Adds "lookups" ([[name, kind], ...]) and, when there are any, "diagnostics".
void AddRecords(Json& item, const refhost::Computation& c);

}  // namespace ddhost
