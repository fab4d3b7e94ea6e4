#include "table_target.h"

#include <cstring>

#include "utf8_text.h"

namespace qvx::host {

namespace {

bool IsOdbc(const std::string& database) { return database.starts_with("ODBC;") ||
                                                  database == "ODBC"; }

bool Ansi(const std::string& utf8, const char* what, std::string* out, std::string* error) {
    std::optional<std::string> ansi = AnsiFromUtf8(utf8);
    if (!ansi) {
        *error = std::string(what) + " \"" + utf8 +
                 "\" has a character the ANSI code page cannot hold (see QVX_ACP)";
        return false;
    }
    *out = std::move(*ansi);
    return true;
}

// The PWD item for a connect string: braced when the password holds ";" or starts with "{",
// so that it cannot add items of its own.
bool AppendPassword(std::string* connect, const std::string& password, std::string* error) {
    if (password.empty()) {
        return true;
    }
    const bool braced = password.find(';') != std::string::npos || password.front() == '{';
    if (braced && password.find('}') != std::string::npos) {
        *error = "a password that holds both \";\" and \"}\" cannot be passed to the engine";
        return false;
    }
    connect->append(braced ? ";PWD={" : ";PWD=");
    connect->append(password);
    if (braced) {
        connect->push_back('}');
    }
    return true;
}

bool CheckNoPassword(const std::string& connect, std::string* error) {
    if (HasPasswordItem(connect)) {
        *error = "a connect string on the command line must not hold a password (PWD): put "
                 "it in the file --password-file names";
        return false;
    }
    return true;
}

template <size_t N>
bool CopyInto(char (&field)[N], const std::string& text, const char* what, std::string* error) {
    if (text.size() >= N) {
        *error = std::string(what) + " is longer than the " + std::to_string(N - 1) +
                 " bytes the driver takes";
        return false;
    }
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

bool HasPasswordItem(const std::string& connect) {
    size_t start = 0;
    while (start <= connect.size()) {
        size_t end = connect.find(';', start);
        if (end == std::string::npos) {
            end = connect.size();
        }
        std::string key = connect.substr(start, end - start);
        key = key.substr(0, key.find('='));
        while (!key.empty() && key.front() == ' ') {
            key.erase(0, 1);
        }
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        if (key.size() == 3 && (key[0] | 0x20) == 'p' && (key[1] | 0x20) == 'w' &&
            (key[2] | 0x20) == 'd') {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::optional<DatabaseTarget> EngineTarget(const CommandLine& line,
                                           const Credentials& credentials, std::string* error) {
    DatabaseTarget target;
    std::string database;
    if (!Ansi(line.database, "the database", &database, error)) {
        return std::nullopt;
    }
    if (line.connect) {
        if (!Ansi(*line.connect, "the connect type", &target.connect, error) ||
            !CheckNoPassword(target.connect, error)) {
            return std::nullopt;
        }
        target.name = database;
    } else if (IsOdbc(database)) {
        if (!CheckNoPassword(database, error)) {
            return std::nullopt;
        }
        target.connect = database;
    } else {
        target.name = database;
    }
    if (!AppendPassword(&target.connect, credentials.password(), error)) {
        return std::nullopt;
    }
    return target;
}

bool DriverTarget(const CommandLine& line, const Credentials& credentials,
                  TableLocation* location, std::string* tableName, std::string* error) {
    std::memset(location, 0, sizeof *location);
    std::string database;
    if (!Ansi(line.database, "the database", &database, error) ||
        !Ansi(line.table, "the table name", tableName, error)) {
        return false;
    }
    std::string qualified;
    if (line.connect) {
        std::string type;
        if (!Ansi(*line.connect, "the connect type", &type, error) ||
            !CheckNoPassword(type, error)) {
            return false;
        }
        qualified = type + "-->" + database + "-->" + *tableName;
    } else if (IsOdbc(database)) {
        if (!CheckNoPassword(database, error)) {
            return false;
        }
        qualified = database + "-->" + *tableName;
    } else if (credentials.password().empty() && database.size() < sizeof location->databasePath) {
        return CopyInto(location->databasePath, database, "the database path", error);
    } else {
        qualified = "MS Access-->" + database + "-->" + *tableName;
    }
    return CopyInto(location->qualifiedName, qualified, "the qualified table name", error);
}

}  // namespace qvx::host
