// Zeroing memory that held a password or a key, in a way the compiler cannot leave out as a
// store to memory about to be freed.
#pragma once

#include <cstddef>
#include <string>

namespace qvx {

inline void WipeBytes(void* data, size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) p[i] = 0;
}

// Zeroes the characters of `text` (its whole capacity) and empties it.
template <typename Char>
void WipeString(std::basic_string<Char>& text) {
    text.resize(text.capacity());
    WipeBytes(text.data(), text.size() * sizeof(Char));
    text.clear();
}

}  // namespace qvx
