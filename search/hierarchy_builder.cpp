// SPDX-License-Identifier: Apache-2.0
#include "search/box_hierarchy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>

#include "parallel/for_each.h"

namespace search {

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// Worlds this small are searched by testing every sphere, without boxes: two leaves' worth.
// Their boxes would save little, a root and two or three leaves that most rays enter, and the
// walk's setup costs about as much as the spheres tested in vain. Not measured against other
// counts.
constexpr std::int64_t directOnlyCount = 2 * leafWidth;
// A sphere this many times larger than the median is tested directly: its box would
// swallow those of its neighbours.
constexpr double largeRadiusFactor = 4;
// Bins per axis of the surface area heuristic: a split falls within a sixteenth of the
// centres' extent of the best border. Binned builds commonly take 8 to 32; Tessel's scenes
// were not measured with other counts, only with the heuristic over three axes, which
// measured no faster (bench/RESULTS.md).
constexpr int binCount = 16;
// Below this many binary splits from the root, splits follow the surface area heuristic;
// beyond, they halve the spheres. Each node below the root takes at least one split, and a
// part of at most 2^31 spheres (the leaves' indices are 32 bits) is a leaf's worth after 31
// halvings, so no node lies deeper than heuristicDepth + 32 levels: within the walks' stacks
// whatever the scene. BuildNode checks it all the same.
constexpr int heuristicDepth = 40;
static_assert(heuristicDepth + 32 <= maxDepth);
// Worlds with this many boxed spheres build the subtrees of the root on several threads. A
// million spheres take about 0.3 s of processor time to build (bench/RESULTS.md), so this many
// take some 15 ms, against some tens of microseconds to start a thread: below, the threads
// would save too little to notice.
constexpr std::size_t parallelCount = 50000;

// Four components, the last unused, so that growing a box is one vector operation each way.
struct alignas(16) Box {
    float Min[4] = {infinity, infinity, infinity, infinity};
    float Max[4] = {-infinity, -infinity, -infinity, -infinity};

    void Grow(const Box& other) {
        for (int axis = 0; axis < 4; ++axis) {
            Min[axis] = Min[axis] < other.Min[axis] ? Min[axis] : other.Min[axis];
            Max[axis] = Max[axis] > other.Max[axis] ? Max[axis] : other.Max[axis];
        }
    }

    // Half the surface area, which the heuristic compares; an empty box has none.
    float HalfArea() const {
        float x = Max[0] - Min[0];
        float y = Max[1] - Min[1];
        float z = Max[2] - Min[2];
        return x < 0 ? 0 : x * y + y * z + z * x;
    }
};

// A boxed sphere while the hierarchy is built: its box, rounded outwards to single
// precision, and its centre, by which it is sorted into bins.
struct Item {
    Box Bounds;
    float Center[3];
    std::int32_t Index;
};

Box BoundsOf(std::span<const Item> items) {
    Box box;
    for (const Item& item : items) {
        box.Grow(item.Bounds);
    }
    return box;
}

// The bounds of the items' centres.
void CenterBounds(std::span<const Item> items, float low[3], float high[3]) {
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = infinity;
        high[axis] = -infinity;
    }
    for (const Item& item : items) {
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], item.Center[axis]);
            high[axis] = std::max(high[axis], item.Center[axis]);
        }
    }
}

struct Split {
    std::size_t Middle;
    Box Low;
    Box High;
};

int WidestAxis(const float low[3], const float high[3]) {
    int axis = 0;
    for (int other = 1; other < 3; ++other) {
        if (high[other] - low[other] > high[axis] - low[axis]) {
            axis = other;
        }
    }
    return axis;
}

// Splits items into two non-empty parts by the median centre along the axis of their
// largest extent.
Split Halve(std::span<Item> items) {
    float low[3];
    float high[3];
    CenterBounds(items, low, high);
    const int axis = WidestAxis(low, high);
    const std::size_t middle = items.size() / 2;
    std::nth_element(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(middle), items.end(),
                     [axis](const Item& x, const Item& y) { return x.Center[axis] < y.Center[axis]; });
    return {middle, BoundsOf(items.first(middle)), BoundsOf(items.subspan(middle))};
}

// Splits items into two non-empty parts by the surface area heuristic, binned along the
// axis of the centres' largest extent: the bin border that least costs the areas of the two
// parts times their counts. One axis rather than three builds three times faster, for
// searches that measured no slower on the scenes of the benchmarks.
Split SplitByArea(std::span<Item> items) {
    float low[3];
    float high[3];
    CenterBounds(items, low, high);
    const int axis = WidestAxis(low, high);
    const float extent = high[axis] - low[axis];
    if (!(extent > 0)) {
        // All centres in one place: any halving will do.
        return Halve(items);
    }
    // Slightly under binCount / extent, so that the highest centre falls in the last bin.
    const float scale = binCount * (1 - 0x1p-10f) / extent;
    const float start = low[axis];
    auto binOf = [&](const Item& item) {
        return std::clamp(static_cast<int>((item.Center[axis] - start) * scale), 0, binCount - 1);
    };
    Box bins[binCount];
    std::int64_t counts[binCount] = {};
    for (const Item& item : items) {
        const int bin = binOf(item);
        bins[bin].Grow(item.Bounds);
        ++counts[bin];
    }
    // highCost[b]: the area of bins b and above, times their count.
    float highCost[binCount];
    Box above;
    std::int64_t aboveCount = 0;
    for (int bin = binCount - 1; bin > 0; --bin) {
        above.Grow(bins[bin]);
        aboveCount += counts[bin];
        highCost[bin] = above.HalfArea() * static_cast<float>(aboveCount);
    }
    float bestCost = infinity;
    int bestBin = -1;
    Box below;
    std::int64_t belowCount = 0;
    for (int bin = 0; bin < binCount - 1; ++bin) {
        below.Grow(bins[bin]);
        belowCount += counts[bin];
        const float cost = below.HalfArea() * static_cast<float>(belowCount) + highCost[bin + 1];
        if (belowCount > 0 && belowCount < static_cast<std::int64_t>(items.size()) && cost < bestCost) {
            bestCost = cost;
            bestBin = bin;
        }
    }
    if (bestBin < 0) {
        return Halve(items);
    }
    auto middle = std::partition(items.begin(), items.end(), [&](const Item& item) { return binOf(item) <= bestBin; });
    Split split{static_cast<std::size_t>(middle - items.begin()), {}, {}};
    for (int bin = 0; bin < binCount; ++bin) {
        (bin <= bestBin ? split.Low : split.High).Grow(bins[bin]);
    }
    return split;
}

}  // namespace

// Builds a BoxHierarchy over a list's spheres: nodes of eight children, each made by splitting
// the child of the largest area in two until there are eight, or no child holds more than a
// leaf's worth of spheres.
class HierarchyBuilder {
public:
    HierarchyBuilder(const SphereList& spheres, BoxHierarchy& hierarchy, std::int64_t threads)
        : spheres_(spheres), hierarchy_(hierarchy), threads_(threads) {}

    void Build() {
        const std::int64_t size = spheres_.Size();
        if (size <= directOnlyCount) {
            return;
        }
        const double medianRadius = MedianMagnitude(spheres_.Radius);
        common::LargeArray<Item> items;
        items.reserve(static_cast<std::size_t>(size));
        for (std::int64_t i = 0; i < size; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const double center[3] = {spheres_.CenterX[at], spheres_.CenterY[at], spheres_.CenterZ[at]};
            const double radius = std::fabs(spheres_.Radius[at]);
            const double reach = std::max({std::fabs(center[0]), std::fabs(center[1]), std::fabs(center[2])}) + radius;
            // Written so that NaN takes the direct way.
            const bool bounded = reach <= largestCoordinate;
            const bool large = !(radius <= largeRadiusFactor * medianRadius);
            if (!bounded || large) {
                hierarchy_.direct_.push_back(i);
                continue;
            }
            hierarchy_.extent_ = std::max(hierarchy_.extent_, reach);
            Item item;
            for (int axis = 0; axis < 3; ++axis) {
                item.Bounds.Min[axis] = FloatBelow(center[axis] - radius);
                item.Bounds.Max[axis] = FloatAbove(center[axis] + radius);
                item.Center[axis] = static_cast<float>(center[axis]);
            }
            item.Index = static_cast<std::int32_t>(i);
            items.push_back(item);
        }
        if (items.empty()) {
            hierarchy_.direct_.clear();
            return;
        }
        BuildTree(items);
    }

private:
    // The median of the values' magnitudes, NaN left out (the median must be sorted for);
    // 0 when none is a number.
    static double MedianMagnitude(const common::LargeArray<double>& values) {
        common::LargeArray<double> magnitudes;
        magnitudes.reserve(values.size());
        for (double value : values) {
            if (!std::isnan(value)) {
                magnitudes.push_back(std::fabs(value));
            }
        }
        if (magnitudes.empty()) {
            return 0;
        }
        auto middle = magnitudes.begin() + static_cast<std::ptrdiff_t>(magnitudes.size() / 2);
        std::nth_element(magnitudes.begin(), middle, magnitudes.end());
        return *middle;
    }

    struct Part {
        std::span<Item> Items;
        Box Bounds;
        int Depth;  // binary splits from the root
    };

    // Nodes and leaves with indices of their own, from 0.
    struct Tree {
        common::LargeArray<Node> Nodes;
        common::LargeArray<Leaf> Leaves;
        common::LargeArray<std::int32_t> LeafIndices;
    };

    // The root, made here, and its subtrees, which are independent: a large world builds
    // them on several processors. The items are let go of as soon as the leaves hold their
    // spheres, and each subtree as soon as it is copied into place, so that the build of a
    // large world holds little more than the finished hierarchy.
    void BuildTree(common::LargeArray<Item>& items) {
        Part parts[nodeWidth];
        const int partCount = SplitIntoParts({items, BoundsOf(items), 0}, parts);
        // Largest first by insertion: std::sort over at most eight parts is no faster, and
        // GCC 12 cannot see that partCount stays within the array and warns of bounds.
        for (int sorted = 1; sorted < partCount; ++sorted) {
            for (int k = sorted; k > 0 && parts[k].Items.size() > parts[k - 1].Items.size(); --k) {
                std::swap(parts[k], parts[k - 1]);
            }
        }
        Tree subtrees[nodeWidth];
        BuildSubtrees(parts, partCount, subtrees, items.size() >= parallelCount ? threads_ : 1);
        // The root's own leaves; then the items have served.
        for (int lane = 0; lane < partCount; ++lane) {
            if (parts[lane].Items.size() <= leafWidth) {
                AddLeaf(subtrees[lane], parts[lane].Items);
            }
        }
        common::LargeArray<Item>().swap(items);
        Tree whole = JoinUnderRoot(parts, partCount, subtrees);
        hierarchy_.nodes_ = std::move(whole.Nodes);
        hierarchy_.leaves_ = std::move(whole.Leaves);
        hierarchy_.leafIndices_ = std::move(whole.LeafIndices);
    }

    // The subtree of each part that holds more than a leaf's worth of spheres, on up to
    // `threads` threads. The parts come sorted largest first, so the largest start first and
    // the smaller fill in beside them. Each subtree is its own, whichever thread builds it, so
    // the hierarchy is the same however many threads there are.
    void BuildSubtrees(const Part parts[nodeWidth], int partCount, Tree subtrees[nodeWidth], std::int64_t threads) {
        parallel::ForEach(partCount, threads, [&](std::int64_t lane) {
            if (parts[lane].Items.size() > leafWidth) {
                Reserve(subtrees[lane], parts[lane].Items.size());
                BuildNode(subtrees[lane], parts[lane], 2);
            }
        });
    }

    // Room for the tree of `items` spheres, so that it grows without being moved: twice the
    // leaves and nodes that the scenes of the benchmarks need (a leaf of 7.5 spheres on
    // average, a node of 4.6 children). What stays unused costs address space alone; a tree
    // that needs more grows as any array does, and so does one whose room does not fit
    // under a limit on address space.
    static void Reserve(Tree& tree, std::size_t items) {
        const std::size_t leaves = items / 4 + 1;
        try {
            tree.Leaves.reserve(leaves);
            tree.LeafIndices.reserve(leaves * leafWidth);
            tree.Nodes.reserve(leaves / 2 + 1);
        } catch (const std::bad_alloc&) {
            tree = Tree{};
        }
    }

    // One tree of the root and the parts' subtrees (a single leaf each for the small
    // parts), whose node and leaf indices move by the nodes and leaves placed before them.
    // Each subtree is let go of once copied.
    static Tree JoinUnderRoot(const Part parts[nodeWidth], int partCount, Tree subtrees[nodeWidth]) {
        std::size_t nodeCount = 1;
        std::size_t leafCount = 0;
        for (int lane = 0; lane < partCount; ++lane) {
            nodeCount += subtrees[lane].Nodes.size();
            leafCount += subtrees[lane].Leaves.size();
        }
        Tree whole;
        whole.Nodes.reserve(nodeCount);
        whole.Leaves.reserve(leafCount);
        whole.LeafIndices.reserve(leafCount * leafWidth);
        whole.Nodes.emplace_back();
        Node root = EmptyNode();
        for (int lane = 0; lane < partCount; ++lane) {
            SetBounds(root, lane, parts[lane].Bounds);
            Tree subtree = std::move(subtrees[lane]);
            if (subtree.Nodes.empty()) {
                root.Child[lane] = ~static_cast<std::int32_t>(whole.Leaves.size());
                whole.Leaves.push_back(subtree.Leaves[0]);
                whole.LeafIndices.insert(whole.LeafIndices.end(), subtree.LeafIndices.begin(),
                                         subtree.LeafIndices.end());
                continue;
            }
            const auto nodeOffset = static_cast<std::int32_t>(whole.Nodes.size());
            const auto leafOffset = static_cast<std::int32_t>(whole.Leaves.size());
            root.Child[lane] = nodeOffset;
            for (Node node : subtree.Nodes) {
                for (std::int32_t& child : node.Child) {
                    child = child < 0 ? ~(~child + leafOffset) : child + nodeOffset;
                }
                whole.Nodes.push_back(node);
            }
            whole.Leaves.insert(whole.Leaves.end(), subtree.Leaves.begin(), subtree.Leaves.end());
            whole.LeafIndices.insert(whole.LeafIndices.end(), subtree.LeafIndices.begin(), subtree.LeafIndices.end());
        }
        whole.Nodes[0] = root;
        return whole;
    }

    // Splits `whole` into up to eight parts, each time the part of the largest area, until
    // none holds more than a leaf's worth of spheres.
    static int SplitIntoParts(const Part& whole, Part parts[nodeWidth]) {
        // Few enough spheres for one node of full leaves: halved by count, the largest part
        // first, they end in at most eight leaves, rather than in nodes of two or three.
        const bool fewSpheres = whole.Items.size() <= nodeWidth * leafWidth;
        int partCount = 1;
        parts[0] = whole;
        while (partCount < nodeWidth) {
            int widest = -1;
            for (int k = 0; k < partCount; ++k) {
                if (parts[k].Items.size() <= leafWidth) {
                    continue;
                }
                if (widest < 0 || (fewSpheres ? parts[k].Items.size() > parts[widest].Items.size()
                                              : parts[k].Bounds.HalfArea() > parts[widest].Bounds.HalfArea())) {
                    widest = k;
                }
            }
            if (widest < 0) {
                break;
            }
            const Part split = parts[widest];
            const Split halves =
                split.Depth < heuristicDepth && !fewSpheres ? SplitByArea(split.Items) : Halve(split.Items);
            parts[widest] = {split.Items.first(halves.Middle), halves.Low, split.Depth + 1};
            parts[partCount++] = {split.Items.subspan(halves.Middle), halves.High, split.Depth + 1};
        }
        return partCount;
    }

    static Node EmptyNode() {
        Node node;
        for (int lane = 0; lane < nodeWidth; ++lane) {
            for (int axis = 0; axis < 3; ++axis) {
                node.Bounds[axis][lane] = infinity;
                node.Bounds[axis + 3][lane] = -infinity;
            }
            node.Child[lane] = 0;
        }
        return node;
    }

    static void SetBounds(Node& node, int lane, const Box& bounds) {
        for (int axis = 0; axis < 3; ++axis) {
            node.Bounds[axis][lane] = bounds.Min[axis];
            node.Bounds[axis + 3][lane] = bounds.Max[axis];
        }
    }

    // The node of `whole` and its subtree; `level` counts the nodes from the root, which is 1.
    std::int32_t BuildNode(Tree& tree, const Part& whole, int level) {
        if (level > maxDepth) {
            throw std::logic_error("sphere hierarchy deeper than its walks' stacks");
        }
        const auto id = static_cast<std::int32_t>(tree.Nodes.size());
        tree.Nodes.emplace_back();
        Part parts[nodeWidth];
        const int partCount = SplitIntoParts(whole, parts);
        Node node = EmptyNode();
        for (int lane = 0; lane < partCount; ++lane) {
            const Part& part = parts[lane];
            SetBounds(node, lane, part.Bounds);
            if (part.Items.size() <= leafWidth) {
                node.Child[lane] = ~static_cast<std::int32_t>(tree.Leaves.size());
                AddLeaf(tree, part.Items);
            } else {
                node.Child[lane] = BuildNode(tree, part, level + 1);
            }
        }
        tree.Nodes[static_cast<std::size_t>(id)] = node;
        return id;
    }

    void AddLeaf(Tree& tree, std::span<const Item> items) const {
        Leaf leaf;
        for (int lane = 0; lane < leafWidth; ++lane) {
            leaf.CenterX[lane] = 0;
            leaf.CenterY[lane] = 0;
            leaf.CenterZ[lane] = 0;
            leaf.RadiusSquared[lane] = -std::numeric_limits<double>::infinity();
        }
        for (std::size_t lane = 0; lane < items.size(); ++lane) {
            const auto at = static_cast<std::size_t>(items[lane].Index);
            leaf.CenterX[lane] = spheres_.CenterX[at];
            leaf.CenterY[lane] = spheres_.CenterY[at];
            leaf.CenterZ[lane] = spheres_.CenterZ[at];
            leaf.RadiusSquared[lane] = spheres_.RadiusSquared[at];
        }
        tree.Leaves.push_back(leaf);
        for (std::size_t lane = 0; lane < leafWidth; ++lane) {
            tree.LeafIndices.push_back(lane < items.size() ? items[lane].Index : -1);
        }
    }

    const SphereList& spheres_;
    BoxHierarchy& hierarchy_;
    const std::int64_t threads_;
};

BoxHierarchy::BoxHierarchy(const SphereList& spheres, std::int64_t buildThreads) {
    HierarchyBuilder(spheres, *this, buildThreads).Build();
}

std::size_t BoxHierarchy::Bytes() const {
    auto bytes = [](const auto& values) { return values.capacity() * sizeof(values[0]); };
    return bytes(direct_) + bytes(nodes_) + bytes(leaves_) + bytes(leafIndices_);
}

}  // namespace search
