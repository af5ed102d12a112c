// Arrays of a scene object that are made only while the writer reads them.
//
// A large model's meshes and skins hold far more values than the file they are read from, so a
// converter may give an object, instead of its arrays, a function that makes them (and one that
// lets them go). The writer says how many bytes it will read from the object's arrays (Expect),
// and holds them around every read (Acquire / Release): the first reader makes them, and once
// every expected byte has been read and no reader holds them, they are let go. Reading them more
// than expected only makes them again. Threads may read the arrays of one object at once.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

class FbxArraysOnDemand {
public:
    void Set(std::function<void()> make, std::function<void()> drop)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_make = std::move(make);
        m_drop = std::move(drop);
        m_made = false;
    }
    bool Deferred() const { return static_cast<bool>(m_make); }

    void Expect(std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_expected += bytes;
    }
    // Makes the arrays (when they are not made) and holds them until Release.
    void Acquire()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_make)
            return;
        if (!m_made) {
            m_make();
            m_made = true;
        }
        ++m_pins;
    }
    // Ends a read of `bytes` bytes begun with Acquire.
    void Release(std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_make)
            return;
        --m_pins;
        m_read += bytes;
        if (m_pins == 0 && m_read >= m_expected && m_made) {
            m_drop();
            m_made = false;
        }
    }

private:
    std::mutex m_mutex;
    std::function<void()> m_make;
    std::function<void()> m_drop;
    bool m_made = false;
    int m_pins = 0;
    std::size_t m_expected = 0;
    std::size_t m_read = 0;
};

// Holds an object's arrays for one read.
class FbxArraysHeld {
public:
    explicit FbxArraysHeld(FbxArraysOnDemand& arrays, std::size_t bytes) : m_arrays(arrays), m_bytes(bytes)
    {
        m_arrays.Acquire();
    }
    ~FbxArraysHeld() { m_arrays.Release(m_bytes); }
    FbxArraysHeld(const FbxArraysHeld&) = delete;
    FbxArraysHeld& operator=(const FbxArraysHeld&) = delete;

private:
    FbxArraysOnDemand& m_arrays;
    std::size_t m_bytes;
};
