/*
 * Holds up to Capacity values in a fixed ring, oldest first, with head marking the oldest slot and
 * count the number held; every index is taken modulo Capacity, so slots are reused without moving
 * data. A full queue refuses new values rather than overwriting the oldest, and popping an empty
 * one does nothing. The const iterator walks logical positions 0 up to count through operator[],
 * so a range-for sees values in queue order.
 */
#pragma once

#include <array>
#include <cstddef>

/**
 * A first-in first-out queue of fixed capacity that never allocates, so producers on
 * the audio thread can queue panel presses and knob nudges. A push onto a full queue
 * is dropped and reported.
 */
template <typename T, size_t Capacity>
class FixedQueue
{
public:
    bool push_back(const T& value) noexcept
    {
        if (count == Capacity) return false;
        /* The free slot lies count places past head, wrapping: with Capacity 4, head 3 and count
           2, the value goes into slot 1. */
        items[(head + count) % Capacity] = value;
        ++count;
        return true;
    }

    void pop_front() noexcept
    {
        if (count == 0) return;
        head = (head + 1) % Capacity;
        --count;
    }

    T& front() noexcept { return items[head]; }
    const T& front() const noexcept { return items[head]; }
    T& back() noexcept { return items[(head + count - 1) % Capacity]; }
    const T& back() const noexcept { return items[(head + count - 1) % Capacity]; }
    T& operator[](size_t i) noexcept { return items[(head + i) % Capacity]; }
    const T& operator[](size_t i) const noexcept { return items[(head + i) % Capacity]; }

    bool empty() const noexcept { return count == 0; }
    size_t size() const noexcept { return count; }
    static constexpr size_t capacity() noexcept { return Capacity; }
    void clear() noexcept { head = count = 0; }

    class const_iterator
    {
    public:
        const_iterator(const FixedQueue* q, size_t i) : queue(q), index(i) {}
        const T& operator*() const { return (*queue)[index]; }
        const_iterator& operator++() { ++index; return *this; }
        bool operator!=(const const_iterator& other) const { return index != other.index; }
    private:
        const FixedQueue* queue;
        size_t index;
    };

    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, count}; }

private:
    std::array<T, Capacity> items {};
    size_t head = 0;
    size_t count = 0;
};
