// The vtable slot of a virtual member function, for tests that pin an interface's slot order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kivo::test {

// Itanium C++ ABI (g++ and clang): a pointer to a virtual member holds 1 + the slot's byte offset;
// -1 for a member that is not virtual.
template <class M>
long slotOf(M member) {
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    static_assert(sizeof(raw) == sizeof(member));
    std::memcpy(&raw, &member, sizeof raw);
    if ((raw.ptr & 1) == 0) return -1;
    return static_cast<long>((raw.ptr - 1) / sizeof(void*));
}

}  // namespace kivo::test
