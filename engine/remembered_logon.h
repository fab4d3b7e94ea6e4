// What the user last typed into the logon and table-password prompts, kept for the life of the
// process so that later opens reuse it. Plain static buffers of 128 bytes (127 characters and
// the terminator), never freed; reset by OpenSession when it creates a session.
#pragma once

#include <cstddef>

inline constexpr size_t kRememberedCapacity = 128;

char* RememberedUserId() noexcept;
char* RememberedPassword() noexcept;
char* RememberedTablePassword() noexcept;
char* PromptedTableName() noexcept;

// User ID "Admin", both passwords empty; the prompted table name is left as it is.
void ResetRememberedLogon() noexcept;
// Overwrites both remembered passwords with zeros (they read as empty afterwards), so that no
// password outlives the engine session it was typed for. The user ID stays.
void WipeRememberedPasswords() noexcept;
