// rcgen: compiles a resource script into a C++ source holding the module's resource table.
//
//   qvx_rcgen [-I dir]... [--depfile file] -o output.cpp script.rc
//
// -I adds a folder to search for #include files (after the script's own folder).
// --depfile writes the files read, for the build tool. Exit code 0 on success; 1 with a
// message "file:line: error: ..." on standard error otherwise, and no output written.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "cpp_writer.h"
#include "rc_parser.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: qvx_rcgen [-I dir]... [--depfile file] -o output.cpp script.rc\n");
    return 2;
}

// Writes through a temporary file so that a failed run leaves no half-written output.
bool WriteFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::string EscapeForMake(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#') {
            out += '\\';
        } else if (c == '$') {
            out += '$';
        }
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qvx::rcgen::ParseOptions options;
    std::string output;
    std::string depfile;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) {
                return false;
            }
            *into = argv[++i];
            return true;
        };
        std::string dir;
        if (arg == "-I" || arg == "--include") {
            if (!value(&dir)) {
                return Usage();
            }
            options.includeDirs.push_back(dir);
        } else if (arg.rfind("-I", 0) == 0) {
            options.includeDirs.push_back(arg.substr(2));
        } else if (arg == "-o" || arg == "--output") {
            if (!value(&output)) {
                return Usage();
            }
        } else if (arg == "--depfile") {
            if (!value(&depfile)) {
                return Usage();
            }
        } else if (!arg.empty() && arg[0] != '-' && script.empty()) {
            script = arg;
        } else {
            return Usage();
        }
    }
    if (script.empty() || output.empty()) {
        return Usage();
    }

    try {
        qvx::rcgen::ResourceScript resources = qvx::rcgen::ParseResourceScript(script, options);
        size_t slash = script.find_last_of('/');
        std::string name = slash == std::string::npos ? script : script.substr(slash + 1);
        if (!WriteFile(output, qvx::rcgen::WriteResourceSource(resources, name))) {
            std::fprintf(stderr, "%s: error: cannot write the output\n", output.c_str());
            return 1;
        }
        if (!depfile.empty()) {
            std::string deps = EscapeForMake(output) + ":";
            for (const std::string& file : resources.files) {
                deps += " \\\n  " + EscapeForMake(file);
            }
            deps += "\n";
            if (!WriteFile(depfile, deps)) {
                std::fprintf(stderr, "%s: error: cannot write the dependency file\n",
                             depfile.c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
