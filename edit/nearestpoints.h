// The nearest of a set of points (a k-d tree over their indices), for pairing the vertices of an
// edited mesh with the original ones.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

namespace meshimport {

// The nearest of a set of points: a k-d tree over their indices.
class NearestPoints {
public:
    // Only a reference to `points` is kept, so the vector must outlive this object and stay
    // unchanged: the order built here fits just those positions.
    explicit NearestPoints(const std::vector<glm::vec3>& points) : m_points(points), m_order(points.size())
    {
        std::iota(m_order.begin(), m_order.end(), 0u);
        Build(0, m_order.size(), 0);
    }

    // -1 without points.
    std::int64_t Nearest(const glm::vec3& p) const
    {
        std::int64_t best = -1;
        double bestDistance = 0.0;
        Search(0, m_order.size(), 0, glm::dvec3(p), best, bestDistance);
        return best;
    }

private:
    // The tree has no nodes of its own. The middle of each range of `m_order` is the node, with
    // smaller or equal coordinates on `axis` before it and greater or equal ones after it. Five
    // points give root 2 and the child ranges [0, 2) and [3, 5). Search must derive `mid` and the
    // next axis in the same way.
    void Build(std::size_t begin, std::size_t end, int axis)
    {
        if (end - begin < 2)
            return;
        const std::size_t mid = begin + (end - begin) / 2;
        std::nth_element(m_order.begin() + static_cast<std::ptrdiff_t>(begin), m_order.begin() + static_cast<std::ptrdiff_t>(mid),
                         m_order.begin() + static_cast<std::ptrdiff_t>(end),
                         [&](std::uint32_t a, std::uint32_t b) { return m_points[a][axis] < m_points[b][axis]; });
        Build(begin, mid, (axis + 1) % 3);
        Build(mid + 1, end, (axis + 1) % 3);
    }

    void Search(std::size_t begin, std::size_t end, int axis, const glm::dvec3& p, std::int64_t& best,
                double& bestDistance) const
    {
        if (begin >= end)
            return;
        const std::size_t mid = begin + (end - begin) / 2;
        const std::uint32_t index = m_order[mid];
        const glm::dvec3 q(m_points[index]);
        const double d = glm::dot(p - q, p - q);
        // Among points at the same distance the lowest index wins, so duplicates give a result
        // that does not depend on the tree's layout.
        if (best < 0 || d < bestDistance || (d == bestDistance && index < best))
            best = index, bestDistance = d;
        const double side = p[axis] - q[axis];
        const int next = (axis + 1) % 3;
        if (side < 0) {
            Search(begin, mid, next, p, best, bestDistance);
            // The far half can only hold something as near if the splitting plane is within the
            // best distance. With `side` 3 and a best squared distance of 4, 9 > 4 skips it.
            // Equality still descends, since a tied point with a lower index may lie there.
            if (side * side <= bestDistance)
                Search(mid + 1, end, next, p, best, bestDistance);
        } else {
            Search(mid + 1, end, next, p, best, bestDistance);
            if (side * side <= bestDistance)
                Search(begin, mid, next, p, best, bestDistance);
        }
    }

    const std::vector<glm::vec3>& m_points;
    std::vector<std::uint32_t> m_order;
};

} // namespace meshimport
