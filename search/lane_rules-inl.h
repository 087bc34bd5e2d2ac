// SPDX-License-Identifier: Apache-2.0
// The rules written once for one ray and for the lanes, compiled for the lanes of this
// instruction set: the sphere's hit test (objects/sphere_rules-inl.h) and the rules every
// walk keeps (walk_rules-inl.h). Compiled once per instruction set, hence the guard that
// flips with each pass.
#if defined(SEARCH_LANE_RULES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SEARCH_LANE_RULES_INL_H_
#undef SEARCH_LANE_RULES_INL_H_
#else
#define SEARCH_LANE_RULES_INL_H_
#endif

#include <hwy/highway.h>
#include "calc/number.h"
#include "search/hierarchy_layout.h"
#include "simd/number-inl.h"

HWY_BEFORE_NAMESPACE();
namespace search {
namespace HWY_NAMESPACE {
namespace {

#include "objects/sphere_rules-inl.h"
#include "search/walk_rules-inl.h"

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace search
HWY_AFTER_NAMESPACE();

#endif
