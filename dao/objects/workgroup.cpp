#include "objects/workgroup.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>

#include "objects/sha256.h"

namespace qvx::dao {
namespace {

std::mutex overrideMutex;
bool overridden = false;
std::string overridePath;

bool SameUser(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

bool SameDigest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; };
        difference |= static_cast<unsigned>(fold(a[i]) ^ fold(b[i]));
    }
    return difference == 0;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

Status Refused() {
    return Status::Error(kErrAccountRefused, "The account name or password is not valid.");
}

}  // namespace

std::optional<std::string> Workgroup::FilePath() {
    {
        std::lock_guard<std::mutex> lock(overrideMutex);
        if (overridden) {
            return overridePath.empty() ? std::nullopt : std::optional<std::string>(overridePath);
        }
    }
    const char* path = std::getenv("QVX_WORKGROUP");
    if (path == nullptr || *path == '\0') {
        return std::nullopt;
    }
    return std::string(path);
}

void Workgroup::OverrideFile(std::optional<std::string> path) {
    std::lock_guard<std::mutex> lock(overrideMutex);
    overridden = true;
    overridePath = path.value_or("");
}

void Workgroup::ClearOverride() {
    std::lock_guard<std::mutex> lock(overrideMutex);
    overridden = false;
    overridePath.clear();
}

Status Workgroup::Parse(std::istream& in, std::vector<Account>* out) {
    out->clear();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string_view text = Trim(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        const size_t first = text.find(':');
        const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
        if (first == 0 || second == std::string_view::npos ||
            text.find(':', second + 1) != std::string_view::npos || second + 1 >= text.size()) {
            return Status::Error(kErrWorkgroupFile, "Line " + std::to_string(number) +
                                                        " of the workgroup file is not of the "
                                                        "form user:salt:hash.");
        }
        out->push_back({std::string(text.substr(0, first)),
                        std::string(text.substr(first + 1, second - first - 1)),
                        std::string(text.substr(second + 1))});
    }
    return Status::Ok();
}

Status Workgroup::CheckLogon(std::string_view user, std::string_view password) {
    const std::optional<std::string> path = FilePath();
    if (!path.has_value()) {
        return SameUser(user, "Admin") && password.empty() ? Status::Ok() : Refused();
    }
    std::ifstream file(*path);
    if (!file) {
        return Status::Error(kErrWorkgroupFile,
                             "The workgroup file '" + *path + "' cannot be read.");
    }
    std::vector<Account> accounts;
    QVX_RETURN_IF_ERROR(Parse(file, &accounts));
    for (const Account& account : accounts) {
        if (SameUser(account.user, user)) {
            std::string salted = account.salt;
            salted.append(password);
            const bool match = SameDigest(Sha256::HexDigest(salted), account.hash);
            std::fill(salted.begin(), salted.end(), '\0');
            return match ? Status::Ok() : Refused();
        }
    }
    return SameUser(user, "Admin") && password.empty() ? Status::Ok() : Refused();
}

std::string Workgroup::AccountLine(std::string_view user, std::string_view password,
                                   std::string_view salt) {
    std::string salted(salt);
    salted.append(password);
    std::string line =
        std::string(user) + ":" + std::string(salt) + ":" + Sha256::HexDigest(salted);
    std::fill(salted.begin(), salted.end(), '\0');
    return line;
}

std::string Workgroup::NewSalt() {
    std::random_device random;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string salt;
    for (int i = 0; i < 32; ++i) {
        salt.push_back(kHex[random() & 15]);
    }
    return salt;
}

}  // namespace qvx::dao
