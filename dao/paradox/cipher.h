// The scrambling of encrypted Paradox tables. The header keeps a 32-bit key derived from the
// table's password; its low 16 bits scramble every 256-byte chunk of the data blocks (each
// block's chunks also by their place) and of the .mb blob file. Knowing the key is enough to
// unscramble, so the key only tells whether a password is the table's: the reader asks for it
// as the engine does and keeps the key, never the password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvx::paradox {

inline constexpr size_t kCipherChunk = 256;

// The key a header keeps for `password` (its bytes in the table's code page); 0 for none.
// Passwords longer than 255 bytes have no key: 0.
uint32_t PasswordKey(std::string_view password);

// Data block `block` (1-based, as the header counts them) of a table whose key is `key`, in
// place; `size` a multiple of kCipherChunk (a block's size always is).
void DecryptTableBlock(uint32_t key, uint16_t block, uint8_t* bytes, size_t size);
void EncryptTableBlock(uint32_t key, uint16_t block, uint8_t* bytes, size_t size);

// Bytes of the .mb file from an offset that is a multiple of kCipherChunk, in place; `size`
// a multiple of kCipherChunk.
void DecryptBlobChunks(uint32_t key, uint8_t* bytes, size_t size);
void EncryptBlobChunks(uint32_t key, uint8_t* bytes, size_t size);

}  // namespace qvx::paradox
