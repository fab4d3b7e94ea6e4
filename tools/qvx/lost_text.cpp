#include "lost_text.h"

#include <cstdio>

#include "qvxwin/codepage.h"
#include "original_text.h"
#include "qvxwin/comptr.h"

namespace qvx::host {

void WarnOfLostText(const DriverExports& driver) {
    if (!OriginalText::AnyUnrestored()) {
        return;
    }
    DBEngine* engine = driver.GetDAODBEngine();
    ComPtr<TextConversion> conversion;
    VARIANT_BOOL lost = VARIANT_FALSE;
    if (engine == nullptr ||
        FAILED(engine->QueryInterface(IID_TextConversion, conversion.PutVoid())) ||
        FAILED(conversion->get_LostCharacters(&lost)) || lost == VARIANT_FALSE) {
        return;
    }
    std::fprintf(stderr,
                 "qvx: warning: some text holds characters the ANSI code page %u cannot hold; "
                 "they are shown as \"?\" (QVX_ACP chooses the code page)\n",
                 static_cast<unsigned>(GetACP()));
}

}  // namespace qvx::host
