// The choice of the resource module, seen as the host sees it: through the texts a copied
// driver reports, with real resource libraries beside it.
#include <unistd.h>

#include "driver/resource_library_fixture.h"
#include "qvxwin/modules.h"
#include "qvxwin/user.h"

namespace {

constexpr char kEnglish[] = "Can not initialize OLE.";
constexpr char kFrench[] = "Impossible d'initialiser OLE.";
constexpr char kItalian[] = "Impossibile inizializzare OLE.";

std::filesystem::path TestsDir() {
    const char* tests = std::getenv("QVX_TESTS_DIR");
    return tests != nullptr ? tests : "build/tests";
}

INT_PTR CALLBACK CancellingProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

using ResourceModuleChoice = ResourceLibraryFixture;

TEST_F(ResourceModuleChoice, TheFirstAtomOfTheTableDecides) {
    struct Case {
        std::vector<const char*> atoms;
        const char* profile;
        const char* expected;
    };
    const Case cases[] = {
        {{"ZKTLCID12"}, "", kFrench},
        {{"ZKTLCID16", "ZKTLCID12"}, "", kFrench},        // French comes first in the table
        {{"ZKTLCID16", "ZKTLCID9"}, "sLanguage=fra", kEnglish},  // "en": no library beside
        {{"zktlcid16"}, "", kItalian},                    // atom names ignore case
        {{}, "sLanguage=fra", kFrench},                   // the profile's first two letters
        {{}, "sLanguage=ITA", kItalian},                  // as on Windows, whatever the case
        {{}, "sLanguage=", kEnglish},
        {{}, "sLanguage=f/", kEnglish},                   // not a language code: no path built
    };
    PlaceLibrary(OutDir() / "QVXDAOfr.dll", "QVXDAOfr.dll");
    PlaceLibrary(OutDir() / "QVXDAOit.dll", "QVXDAOit.dll");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        for (const char* atom : c.atoms) {
            AddAtom(atom);
        }
        WriteProfile(std::string("[intl]\n") + c.profile + "\n");
        LoadDriver();
        ASSERT_EQ(init_(0), kResultSuccess);
        EXPECT_EQ(EngineFailureText(), c.expected);
        EXPECT_EQ(term_(0), kResultSuccess);
        UnloadDriver();
        for (ATOM atom : atoms_) {
            GlobalDeleteAtom(atom);
        }
        atoms_.clear();
    }
}

// Windows finds the library whatever the case of the code, in the profile or in the file name;
// so does the driver on a file system that tells cases apart.
TEST_F(ResourceModuleChoice, TheLibraryIsFoundWhateverTheCaseOfItsCode) {
    struct Case {
        const char* file;
        const char* profile;
    };
    const Case cases[] = {
        {"QVXDAOfr.dll", "sLanguage=FRA"},
        {"QVXDAOFR.dll", "sLanguage=fra"},
        {"QVXDAOFr.dll", "sLanguage=fRA"},
        {"QVXDAOfR.dll", "sLanguage=FrA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PlaceLibrary(OutDir() / "QVXDAOfr.dll", c.file);
        WriteProfile(std::string("[intl]\n") + c.profile + "\n");
        LoadDriver();
        ASSERT_EQ(init_(0), kResultSuccess);
        EXPECT_EQ(EngineFailureText(), kFrench);
        EXPECT_TRUE(IsLoaded(c.file));
        EXPECT_EQ(term_(0), kResultSuccess);
        EXPECT_FALSE(IsLoaded(c.file));
        UnloadDriver();
        std::filesystem::remove(driverFolder_ / c.file);
    }
}

TEST_F(ResourceModuleChoice, WithoutALanguageNoFileIsLookedFor) {
    // A valid library under the name an empty code would give.
    PlaceLibrary(OutDir() / "QVXDAOfr.dll", "QVXDAO.dll");
    WriteProfile("[intl]\n");
    LoadDriver();
    ASSERT_EQ(init_(0), kResultSuccess);
    EXPECT_EQ(EngineFailureText(), kEnglish);
    EXPECT_FALSE(IsLoaded("QVXDAO.dll"));
    term_(0);
}

TEST_F(ResourceModuleChoice, ALibraryThatFailsTheCheckIsFreedAtOnce) {
    // Libraries of the tests folder; null: no file at all.
    for (const char* library : {"QVXDAOwrongversion.dll", "QVXDAOnoversion.dll",
                                static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(library != nullptr ? library : "missing");
        std::filesystem::remove(driverFolder_ / "QVXDAOde.dll");
        if (library != nullptr) {
            PlaceLibrary(TestsDir() / library, "QVXDAOde.dll");
        }
        AddAtom("ZKTLCID7");
        LoadDriver();
        const UINT modeBefore = SetErrorMode(0);
        ASSERT_EQ(init_(0), kResultSuccess);
        EXPECT_EQ(SetErrorMode(0), 0u) << "the error mode is restored after the load";
        SetErrorMode(modeBefore);
        EXPECT_EQ(EngineFailureText(), kEnglish);
        EXPECT_FALSE(IsLoaded("QVXDAOde.dll"));
        term_(0);
        UnloadDriver();
    }
}

TEST_F(ResourceModuleChoice, TheLibraryComesFromTheDriversFolderNotTheCurrentOne) {
    char pattern[] = "/tmp/qvx-cwd-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path elsewhere = pattern;
    std::filesystem::copy_file(OutDir() / "QVXDAOfr.dll", elsewhere / "QVXDAOfr.dll");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere);
    AddAtom("ZKTLCID12");
    LoadDriver();
    init_(0);
    EXPECT_EQ(EngineFailureText(), kEnglish);
    term_(0);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(elsewhere);
}

TEST_F(ResourceModuleChoice, ADriverInAFolderWithANonAsciiNameFindsItsLibrary) {
    // "Überprüfung" in UTF-8, the bytes the file system holds: read as OEM text and converted,
    // they would name a folder that does not exist.
    InstallDriverIn("\xC3\x9C" "berpr" "\xC3\xBC" "fung");
    PlaceLibrary(OutDir() / "QVXDAOfr.dll", "QVXDAOfr.dll");
    AddAtom("ZKTLCID12");
    LoadDriver();
    ASSERT_EQ(init_(0), kResultSuccess);
    EXPECT_EQ(EngineFailureText(), kFrench);
    EXPECT_TRUE(IsLoaded("QVXDAOfr.dll"));
    term_(0);
}

TEST_F(ResourceModuleChoice, NestedStartsLoadTheLibraryOnce) {
    PlaceLibrary(OutDir() / "QVXDAOfr.dll", "QVXDAOfr.dll");
    AddAtom("ZKTLCID12");
    LoadDriver();
    init_(0);
    init_(0);
    EXPECT_TRUE(IsLoaded("QVXDAOfr.dll"));
    term_(0);
    EXPECT_TRUE(IsLoaded("QVXDAOfr.dll"));
    EXPECT_EQ(EngineFailureText(), kFrench);
    term_(0);
    EXPECT_FALSE(IsLoaded("QVXDAOfr.dll"));
    // A stop without a library changes nothing.
    EXPECT_EQ(term_(0), kResultSuccess);
}

TEST_F(ResourceModuleChoice, TheLibraryCarriesTheTranslatedDialogs) {
    PlaceLibrary(OutDir() / "QVXDAOfr.dll", "QVXDAOfr.dll");
    HMODULE french = LoadLibraryA((driverFolder_ / "QVXDAOfr.dll").c_str());
    ASSERT_NE(french, nullptr);
    ASSERT_TRUE(QvxSetDialogScript("TABLE_PASSWORD_DLG escape\n"));
    EXPECT_EQ(DialogBoxParamA(french, "TABLE_PASSWORD_DLG", nullptr, CancellingProcedure, 0), 0);
    char record[512] = "";
    QvxGetDialogRecord(record, sizeof record);
    EXPECT_NE(std::string(record).find("caption=\"Mot de passe de la table\""), std::string::npos)
        << record;
    QvxSetDialogScript(nullptr);
    FreeLibrary(french);
}

}  // namespace
