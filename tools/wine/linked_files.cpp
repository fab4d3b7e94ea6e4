// linked_files DIR PASSWORD: writes the files of the table-password prompt's test into DIR:
// source.mdb, a Jet 4 file under the database password PASSWORD with a table T (one Long, 7),
// and linking.mdb, whose table L is a link to T that keeps no password, so that opening L
// as an attached table is refused until the password is given.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "jet/image_builder.h"

namespace {

using qvx::jet::format::Version;
using qvx::jet::testing::ColumnSpec;
using qvx::jet::testing::ImageBuilder;
using ColumnType = qvx::jet::format::ColumnType;

std::u16string Widen(const std::string& text) {  // ASCII: paths and the password of a test
    return std::u16string(text.begin(), text.end());
}

bool Write(const std::string& path, ImageBuilder& builder) {
    const std::vector<uint8_t> image = builder.Finish();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: linked_files DIR PASSWORD\n");
        return 2;
    }
    const std::string dir = argv[1];

    ImageBuilder source(Version::kJet4);
    const std::vector<ColumnSpec> columns = {{u"N", ColumnType::kLong}};
    const uint32_t tdef = source.AddTable(columns, {}, 1);
    const uint32_t data = source.AddDataPage(tdef);
    source.OwnPage(tdef, data);
    source.AddRow(data, source.EncodeRow(columns, {ImageBuilder::Le(7, 4)}));
    source.AddCatalogTable(u"T", tdef);
    source.SetPassword(Widen(argv[2]));

    ImageBuilder linking(Version::kJet4);
    linking.AddCatalogLinked(u"L", Widen(dir + "/source.mdb"), u"T");

    if (!Write(dir + "/source.mdb", source) || !Write(dir + "/linking.mdb", linking)) {
        std::fprintf(stderr, "linked_files: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
