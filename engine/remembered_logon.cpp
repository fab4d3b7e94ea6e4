#include "engine/remembered_logon.h"

#include "engine/text.h"

namespace {
char userId[kRememberedCapacity] = "Admin";
char password[kRememberedCapacity] = "";
char tablePassword[kRememberedCapacity] = "";
char promptedTableName[kRememberedCapacity] = "";
}  // namespace

char* RememberedUserId() noexcept { return userId; }
char* RememberedPassword() noexcept { return password; }
char* RememberedTablePassword() noexcept { return tablePassword; }
char* PromptedTableName() noexcept { return promptedTableName; }

void WipeRememberedPasswords() noexcept {
    WipeBytes(password, sizeof password);
    WipeBytes(tablePassword, sizeof tablePassword);
}

void ResetRememberedLogon() noexcept {
    CopyText(userId, "Admin");
    CopyText(password, "");
    CopyText(tablePassword, "");
}
