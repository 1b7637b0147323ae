// Action lists of the device parameters: the methods the host runs around editing, reading and
// writing an item.
#pragma once

#include "model/variables/var_def.h"

namespace dd::actions {

inline constexpr Action kUpdateNotice[] = {{ActionList::PostEdit, L"give_update_notice"}};
inline constexpr Action kAccessCodeActions[] = {
    {ActionList::PostEdit, L"give_update_notice"},
    {ActionList::PostWrite, L"SetFloatValToZero"},
};
inline constexpr Action kPrivateCodeActions[] = {
    {ActionList::PostRead, L"SetFloatValToZero"},
    {ActionList::PostEdit, L"give_update_notice"},
    {ActionList::PostWrite, L"SetFloatValToZero"},
};
inline constexpr Action kSymmetryCheck[] = {{ActionList::PreEdit, L"IsSymmetry"}};

}  // namespace dd::actions
