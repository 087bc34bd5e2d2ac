// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/large_array.h"
#include "search/hierarchy_layout.h"
#include "search/sphere_list.h"

namespace search {

// The boxes over a list's spheres, laid out as hierarchy_layout.h describes, for the walks to
// read; built (hierarchy_builder.cpp) from the list, which it does not keep. The spheres
// outside the boxes are tested directly, in list order, before the boxes are walked.
class BoxHierarchy {
public:
    // A large world is built on up to `buildThreads` threads, or on fewer when no more can
    // start; the boxes are the same for every count.
    BoxHierarchy(const SphereList& spheres, std::int64_t buildThreads);

    // Whether the boxes hold any sphere; without them every sphere is tested in order.
    bool HasBoxes() const { return !nodes_.empty(); }
    // The spheres outside the boxes, in list order, tested for every ray before the boxes:
    // the ground and others too large, too far out or not finite to box well.
    std::span<const std::int64_t> Direct() const { return direct_; }

    // |centre component| + |radius| of the boxed spheres at most: with the ray's origin it
    // bounds the rounding errors the boxes are padded for (BoxPadding).
    double Extent() const { return extent_; }
    // Nodes()[0] is the root when there are boxes.
    const Node* Nodes() const { return nodes_.data(); }
    const Leaf* Leaves() const { return leaves_.data(); }
    const std::int32_t* LeafIndices() const { return leafIndices_.data(); }

    // The shape of the hierarchy, for tests that check what a scene exercises.
    std::int64_t InnerNodeCount() const { return static_cast<std::int64_t>(nodes_.size()); }
    std::int64_t LeafCount() const { return static_cast<std::int64_t>(leaves_.size()); }
    // The memory held: the direct spheres, the nodes and the leaves.
    std::size_t Bytes() const;

private:
    std::vector<std::int64_t> direct_;
    common::LargeArray<Node> nodes_;
    common::LargeArray<Leaf> leaves_;
    common::LargeArray<std::int32_t> leafIndices_;
    double extent_ = 0;

    friend class HierarchyBuilder;
};

}  // namespace search
