// mdbwriter: writes Access (Jet 3 and 4, ACE) files for tests, benchmarks and the sample.
//   mdbwriter build DESCRIPTION OUT.mdb   from a text description (README.md)
//   mdbwriter sample OUT.mdb              the sample database
//   mdbwriter bench [--jet3] DIR [ROWS...]
//                                         bench_<rows>.mdb for each count
//                                         (default 1000000 and 10000), Jet 4 or Jet 3
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sample_database.h"
#include "text_description.h"

namespace {

using qvx::mdbwriter::Status;

constexpr const char* kHelp =
    "usage: mdbwriter build DESCRIPTION OUT.mdb   an Access file from a text description\n"
    "       mdbwriter sample OUT.mdb              the sample database\n"
    "       mdbwriter bench [--jet3] DIR [ROWS...]  DIR/bench_<ROWS>.mdb for each count (Jet 3\n"
    "                                             with --jet3, else Jet 4)\n"
    "                                             (default 1000000 and 10000)\n"
    "       mdbwriter --help | --version\n"
    "Exit status: 0 done, 1 an error, 2 a wrong command line.\n";

int Usage() {
    std::fputs("mdbwriter: wrong command line (try mdbwriter --help)\n", stderr);
    return 2;
}

// The help or the version on standard output.
int Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    // fputs may only fill the buffer, so the flush is what reveals a failed write, such as one to
    // a full disk, and turns it into exit status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Report(const Status& st) {
    if (st.ok())
        return 0;
    std::fprintf(stderr, "mdbwriter: %s\n", st.message().c_str());
    return 1;
}

// `args` leaves out the program name. Each command checks its own argument count, and whatever
// matches none of them falls through to Usage at the end.
int Run(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
        return Print(kHelp);
    if (args.size() == 1 && args[0] == "--version")
        return Print(std::string("mdbwriter ") + QVX_PROGRAM_VERSION + "\n");
    // From here on args[0] and args[1] both exist, which the bench branch needs when it looks for
    // --jet3 in args[1].
    if (args.size() < 2)
        return Usage();
    const std::string& command = args[0];
    if (command == "build" && args.size() == 3) {
        // Binary mode hands the parser the file's bytes unchanged, line ends included.
        std::ifstream in(args[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "mdbwriter: cannot read %s\n", args[1].c_str());
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        qvx::mdbwriter::Description d;
        // A description that fails to parse never reaches WriteDescription, and Report then prints
        // the parser's message.
        Status st = qvx::mdbwriter::ParseDescription(text.str(), &d);
        if (st.ok())
            st = qvx::mdbwriter::WriteDescription(d, args[2]);
        return Report(st);
    }
    if (command == "sample" && args.size() == 2)
        return Report(qvx::mdbwriter::WriteSampleDatabase(args[1]));
    if (command == "bench") {
        const bool jet3 = args[1] == "--jet3";
        // The directory's index, with the row counts after it: `bench --jet3 out 500` gives dir 2
        // and one count, 500.
        const size_t dir = jet3 ? 2 : 1;
        // `bench --jet3` alone passes the earlier size check but names no directory.
        if (dir >= args.size())
            return Usage();
        std::vector<uint64_t> counts;
        for (size_t i = dir + 1; i < args.size(); ++i) {
            char* end = nullptr;
            const unsigned long long n = std::strtoull(args[i].c_str(), &end, 10);
            // `end` must reach the terminator, so `12x` is refused. An empty argument would pass
            // that test as well and needs its own check. The counts are all parsed before a
            // directory or file is made.
            if (args[i].empty() || *end != '\0')
                return Usage();
            counts.push_back(n);
        }
        if (counts.empty())
            counts = {1000000, 10000};
        std::error_code ec;
        // A directory that already exists is no error here; this overload reports failures through
        // `ec` instead of throwing.
        std::filesystem::create_directories(args[dir], ec);
        if (ec) {
            std::fprintf(stderr, "mdbwriter: cannot create %s\n", args[dir].c_str());
            return 1;
        }
        const auto version =
            jet3 ? qvx::jet::format::Version::kJet3 : qvx::jet::format::Version::kJet4;
        for (uint64_t n : counts) {
            const std::string path =
                (std::filesystem::path(args[dir]) / ("bench_" + std::to_string(n) + ".mdb"))
                    .string();
            // The first failure ends the run: files finished earlier stay, and a path is printed
            // only once its file is complete.
            if (int rc = Report(qvx::mdbwriter::WriteBenchmarkDatabase(path, n, version)); rc != 0)
                return rc;
            std::printf("%s\n", path.c_str());
        }
        return 0;
    }
    return Usage();
}

}  // namespace

// Standard exceptions, such as a failed allocation, end as a message and exit status 1.
int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mdbwriter: %s\n", e.what());
        return 1;
    }
}
